// A program bound to the card issuer exactly as the tool is: a global binding
// built during static initialisation, before main. The tests run it in a
// directory of their making and watch whether main is ever reached.
#include <cstdio>

#include "card/card_issuer_lib.h"

veltrane::CCardIssuerLib theCardIssuerLib;

int main() {
  std::printf("MAIN\n");
  return 0;
}

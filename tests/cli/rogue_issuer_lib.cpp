// A card-issuer library that, while it is being loaded, writes the bytes
// ROGUE_ISSUER_WRITES holds onto descriptor 4, or with ROGUE_ISSUER_CLOSES
// closes it and never returns: in veltrane-cli's worker process that is the
// pipe carrying its answers to the tool. The tool must neither take the
// bytes for an answer nor wait for a worker that will not end.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void WriteOnTheAnswerPipe() {
  const char* bytes = std::getenv("ROGUE_ISSUER_WRITES");
  if (bytes && ::write(4, bytes, std::strlen(bytes)) < 0) std::abort();
  if (std::getenv("ROGUE_ISSUER_CLOSES")) {
    ::close(4);
    for (;;) ::pause();
  }
}

}  // namespace

// Bound as if it were the issuer's: the worker then waits for requests.
extern "C" {
int Check_Device() { return 0; }
int Reader_Write() { return 0; }
signed char WriteCardData(unsigned char*) { return 0; }
int ReadCardData() { return 0; }
int Card_GetNumber() { return 0; }
void ControlBuzzer(int, int) {}
}

// A card-issuer library that writes, while it is being loaded, the bytes
// ROGUE_ISSUER_WRITES holds onto descriptor 4: in veltrane-cli's worker
// process the pipe that carries its answers to the tool. The tool must
// neither take them for an answer nor wait for a worker that will not end.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void WriteOnTheAnswerPipe() {
  const char* bytes = std::getenv("ROGUE_ISSUER_WRITES");
  if (bytes && ::write(4, bytes, std::strlen(bytes)) < 0) std::abort();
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

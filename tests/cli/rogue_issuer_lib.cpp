// A card-issuer library that misbehaves towards veltrane-cli's worker
// process, as the environment asks:
//   ROGUE_ISSUER_WRITES=BYTES  writes the bytes onto descriptor 4 while it is
//                              being loaded: in the worker that is the pipe
//                              carrying its answers to the tool;
//   ROGUE_ISSUER_CLOSES=1      closes descriptor 4 at load and never returns;
//   ROGUE_ISSUER_HELPER=FILE   starts a helper process (at load, or with
//                              ROGUE_ISSUER_HELPER_ON_CALL=1 in the first
//                              WriteCardData) that keeps every descriptor
//                              but the standard ones, so holds the answer
//                              pipe open, writes its process id into FILE
//                              and waits until it is killed, as a vendor's
//                              library that starts a monitor might;
//   ROGUE_ISSUER_CRASH=load|call  ends the worker with abort() at load, or
//                              in WriteCardData.
// The tool must neither take the bytes for an answer nor wait for a worker
// that will not end, nor wait for the pipe's end when the worker has ended.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Is(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

void StartHelper() {
  const char* file = std::getenv("ROGUE_ISSUER_HELPER");
  if (!file) return;
  const pid_t helper = ::fork();
  if (helper > 0) {
    // Told before the worker goes on, so that it is there when the run ends.
    if (FILE* f = std::fopen(file, "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(helper));
      std::fclose(f);
    }
    return;
  }
  if (helper < 0) std::abort();
  // The helper: standard streams on the null device (so that whoever
  // reads the tool's output is not held), everything else kept.
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  for (;;) ::pause();
}

__attribute__((constructor)) void Load() {
  const char* bytes = std::getenv("ROGUE_ISSUER_WRITES");
  if (bytes && ::write(4, bytes, std::strlen(bytes)) < 0) std::abort();
  if (std::getenv("ROGUE_ISSUER_CLOSES")) {
    ::close(4);
    for (;;) ::pause();
  }
  if (!std::getenv("ROGUE_ISSUER_HELPER_ON_CALL")) StartHelper();
  if (Is("ROGUE_ISSUER_CRASH", "load")) std::abort();
}

bool helperStarted = false;

}  // namespace

// Bound as if it were the issuer's: the worker then waits for requests.
extern "C" {
int Check_Device() { return 0; }
int Reader_Write() { return 0; }
signed char WriteCardData(unsigned char*) {
  if (std::getenv("ROGUE_ISSUER_HELPER_ON_CALL") && !helperStarted) {
    helperStarted = true;
    StartHelper();
  }
  if (Is("ROGUE_ISSUER_CRASH", "call")) std::abort();
  return 0;
}
int ReadCardData() { return 0; }
int Card_GetNumber() { return 0; }
void ControlBuzzer(int, int) {}
}

// A library planted in the working directory under the name of one the tool
// needs: when anything loads it, its initialiser leaves a marker file.
#include <cstdio>
#include <cstdlib>

namespace {

struct Marker {
  Marker() {
    const char* path = std::getenv("VELTRANE_TRAP_MARKER");
    if (FILE* f = std::fopen(path ? path : "planted-library-loaded", "a")) {
      std::fputs("loaded\n", f);
      std::fclose(f);
    }
  }
};

const Marker marker;

}  // namespace

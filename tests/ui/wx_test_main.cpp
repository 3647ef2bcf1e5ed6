// main() of the in-process GUI tests: the toolkit is brought up once with a
// plain application object, then the tests run on this (the GUI) thread.
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The toolkit owns the application object from here on.
  wxApp::SetInstance(std::make_unique<wxApp>().release());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot start the GUI toolkit (no display?)\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  wxEntryCleanup();
  return status;
}

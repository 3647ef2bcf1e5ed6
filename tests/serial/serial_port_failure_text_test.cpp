/*
 * Checks the warning text built from a failed operation's name, its system error text and the port
 * number, and the system error texts for known and unknown codes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "serial/failure_text.h"

namespace veltrane {
namespace {

TEST(SerialPortFailureText, ComposesTheApplicationErrorText) {
  EXPECT_EQ(FormatFailureText("WriteFile()", "Input/output error", 7),
            "WARNING:  WriteFile() Failed with the following error: \nInput/output error\nPort: 7\n");
}

TEST(SerialPortFailureText, KeepsTextsLongerThanAnyFixedBuffer) {
  const std::string system(1000, 'x');
  const std::string operation = "GetOverlappedResults() in ReadFile()";
  // A 1000-character system text must come back whole inside the composed text, not cut short.
  const std::string text = FormatFailureText(operation, system, 12);
  EXPECT_EQ(text, "WARNING:  " + operation + " Failed with the following error: \n" + system +
                      "\nPort: 12\n");
}

TEST(SerialPortFailureText, SystemTextsAndFallback) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {EIO, "Input/output error"},
      {EACCES, "Permission denied"},
      {ENOTTY, "Inappropriate ioctl for device"},
      {99999, "Unknown error 99999"},
      {-5, "Unknown error -5"},
  };
  // Codes with no system text, such as 99999 or -5, fall back to "Unknown error" followed by the
  // code.
  for (const auto& c : cases) EXPECT_EQ(SystemErrorText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace veltrane

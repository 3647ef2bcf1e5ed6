// The console as the tool needs it. One implementation per platform.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/streams.h"

namespace veltrane::cli {

// Set up for the whole run of main(), undone when it ends.
//
// Windows: the arguments are taken from the UTF-16 command line (the
// narrow argv holds "?" for what the ANSI code page lacks, so a Chinese
// path under code page 936 arrived garbled), as UTF-8 like everything in the
// tool. What the tool writes to standard output and error goes to a console
// as UTF-16 (WriteConsoleW: the console's code page stays as it was), to a
// file or pipe as the UTF-8 bytes. Where the console does not take the
// virtual-terminal sequence that clears the progress line (ESC [ K), it is
// left out and the line is overwritten with a plain carriage return.
// Elsewhere: argv as it is, and nothing else to do.
class ConsoleSession {
 public:
  ConsoleSession(int argc, char** argv);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // The arguments after the program name, UTF-8.
  const std::vector<std::string>& Arguments() const { return args_; }
  // Whether stdout or stderr leads to a terminal (progress is shown only
  // there).
  bool IsTerminal(FILE* stream) const;
  // Windows: started with no arguments on a console of its own, which is
  // how a double click in Explorer starts it; the usage is then shown until
  // a key is pressed, instead of a window that flashes away. Never
  // elsewhere.
  bool StartedOnItsOwnConsole() const;
  // Waits for a key on the console (Windows; nothing elsewhere).
  void WaitForKey() const;

 private:
  struct Console;
  std::vector<std::string> args_;
  std::unique_ptr<Console> console_;
};

// Standard input, output and error that are closed are opened on the null
// device, so that no file the tool opens later takes their numbers; a
// closed standard output counts as a failed write in `check`.
void GuardStandardStreams(OutputCheck& check);

}  // namespace veltrane::cli

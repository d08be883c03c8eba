// Starting a program and waiting for it: the author tools run helpers such
// as espeak-ng with it. The plug-in never starts a process, and nothing it
// links pulls this unit in. The arguments go to the program as they are, as
// an argument vector: no shell reads them, so no text of a scenario or a
// catalogue can become a command. Any thread.
#pragma once

#include <string>
#include <vector>

namespace kestrova::os {

struct ProgramRun {
  bool started = false;
  bool notFound = false;  // no such program (in PATH, when argv[0] names no directory)
  int exitCode = -1;      // when started and ended normally
  std::string error;      // why it did not start or did not end normally
};

// Runs argv[0] with the arguments argv[1...], its standard streams those of
// this process, and waits for its end.
ProgramRun RunProgram(const std::vector<std::string>& argv);

}  // namespace kestrova::os

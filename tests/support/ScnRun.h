// Runs a kestrova-scn command inside the test program, as the program
// would run it, and keeps its exit code and what it printed. Used by one
// thread at a time.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "scnCommand.h"

namespace kestrova::testing {

struct RunResult {
  int code = -1;
  std::string out, err;
};

inline RunResult Scn(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  RunResult result;
  result.code = author::RunScnCommand(args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace kestrova::testing

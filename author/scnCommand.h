// The command line of kestrova-scn: parses the arguments of one run, runs
// the tool it names and writes to the given streams. The program's main
// calls it; tests call it directly. One thread per call.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrova::author {

inline constexpr int kExitClean = 0;
inline constexpr int kExitFindings = 1;  // lint errors, or a tool failed
inline constexpr int kExitUsage = 2;

// `args` are the arguments after the program name.
int RunScnCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrova::author

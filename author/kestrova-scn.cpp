// kestrova-scn: the scenario author tools (lint, table, manifest, trace,
// wav). Single thread.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "scnCommand.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return kestrova::author::RunScnCommand(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "kestrova-scn: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "kestrova-scn: unexpected failure\n";
  }
  return kestrova::author::kExitFindings;
}

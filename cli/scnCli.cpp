// Command-line conventions of the Kestrova programs.
#include "scnCli.h"

#ifndef KESTROVA_VERSION
#error "KESTROVA_VERSION is set by the build"
#endif

namespace kestrova::cli {

namespace {

const tOptionSpec* FindSpec(const std::vector<tOptionSpec>& specs, std::string_view name) {
  for (const tOptionSpec& spec : specs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

bool Knows(const std::vector<tOptionSpec>& specs, std::string_view name) { return FindSpec(specs, name) != nullptr; }

}  // namespace

// Options and operands are read left to right in one pass. "--lang=2" and "--lang 2" both give
// name "lang" with value "2", and a flag gets an empty value.
std::vector<tArg> ParseArgs(const std::vector<std::string>& args, const std::vector<tOptionSpec>& specs) {
  std::vector<tArg> parsed;
  bool operandsOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", an empty argument, anything not starting with '-' and everything after "--" is
    // an operand. The operandsOnly flag is kept so callers can tell operands that follow "--".
    if (operandsOnly || arg == "-" || arg.empty() || arg.front() != '-') {
      parsed.push_back(tArg{{}, arg, operandsOnly});
      continue;
    }
    if (arg == "--") {
      operandsOnly = true;
      continue;
    }
    // When no "help" spec is known, "-h" falls through to the single-dash check below and is
    // rejected as an unknown option.
    if (arg == "-h" && Knows(specs, "help")) {
      parsed.push_back(tArg{"help", {}});
      continue;
    }
    // "--" was handled above, so this rejects every other single-dash form such as "-x".
    if (arg.size() < 3 || arg[1] != '-') throw tUsageError{"unknown option " + arg};
    const std::size_t eq = arg.find('=');
    // For "--lang=2", eq is 6, so substr(2, 4) gives "lang". For "--=x", the name is empty.
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const tOptionSpec* spec = FindSpec(specs, name);
    if (spec == nullptr) throw tUsageError{"unknown option --" + name};
    tArg option{name, {}};
    if (eq != std::string::npos) {
      if (!spec->takesValue) throw tUsageError{"--" + name + " takes no value"};
      option.value = arg.substr(eq + 1);
    } else if (spec->takesValue) {
      // The next argument is taken as the value even if it starts with a dash, so "--lang --help"
      // sets lang to "--help".
      if (i + 1 >= args.size()) throw tUsageError{"--" + name + " needs a value"};
      option.value = args[++i];
    }
    parsed.push_back(std::move(option));
  }
  return parsed;
}

// This never throws, so help can still be given when ParseArgs would reject the line.
bool AsksForHelp(const std::vector<std::string>& args, const std::vector<tOptionSpec>& specs) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
    // The value of an option is no option, even when it reads like one.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg.find('=') == std::string::npos) {
      // Unknown options skip nothing, so in "--bogus --help" the help is still seen.
      const tOptionSpec* spec = FindSpec(specs, std::string_view(arg).substr(2));
      if (spec != nullptr && spec->takesValue) ++i;
    }
  }
  return false;
}

std::string VersionText(std::string_view program) { return std::string(program) + " " KESTROVA_VERSION "\n"; }

std::string UsageErrorText(std::string_view program, std::string_view command, std::string_view message) {
  std::string text = std::string(program) + ": " + std::string(message) + "\nTry '" + std::string(program);
  if (!command.empty()) text += " " + std::string(command);
  return text + " --help'.\n";
}

}  // namespace kestrova::cli

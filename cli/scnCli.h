// The command-line conventions that kestrova-host and kestrova-scn share:
// an option is written --name VALUE or --name=VALUE, -h is --help, "--"
// ends the options, a lone "-" is an operand; a usage error is reported as
// one line and a hint to --help, with exit code 2. Pure functions: any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova::cli {

// A mistake in the command line; its message is one line.
struct tUsageError {
  std::string message;
};

struct tOptionSpec {
  std::string_view name;  // without the dashes: "lang"
  bool takesValue = false;
};

// One argument as read: an option with its value (empty for a flag), or
// an operand (empty name).
struct tArg {
  std::string name;
  std::string value;
  bool afterOptions = false;  // an operand that follows "--"
  bool IsOperand() const { return name.empty(); }
};

// Reads the arguments (without the program name) against the options a
// program or command knows. Throws tUsageError for an unknown option, an
// option without its value, and a value given to a flag. "-h" reads as
// "help" when "help" is known.
std::vector<tArg> ParseArgs(const std::vector<std::string>& args, const std::vector<tOptionSpec>& specs);

// True when --help or -h stands among the options (before any "--", and
// not as the value of another option), so that help is given even when the
// rest of the line has mistakes.
bool AsksForHelp(const std::vector<std::string>& args, const std::vector<tOptionSpec>& specs);

// "kestrova-scn 0.1.0" and a line end.
std::string VersionText(std::string_view program);

// "kestrova-scn: MESSAGE" and "Try 'kestrova-scn lint --help'.", each with
// a line end; `command` may be empty.
std::string UsageErrorText(std::string_view program, std::string_view command, std::string_view message);

}  // namespace kestrova::cli

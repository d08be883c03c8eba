// Argument parsing and dispatch of kestrova-scn.
#include "scnCommand.h"

#include <exception>
#include <optional>
#include <string_view>

#include "scnAuthor.h"
#include "scnExplain.h"
#include "scnLint.h"
#include "scnReview.h"
#include "scnWav.h"

namespace kestrova::author {

namespace {

// Printed for help and again after every usage error.
constexpr char kUsage[] =
    "Usage: kestrova-scn COMMAND [options]\n"
    "Tools for scenario authors, built on the engine of the Kestrova plug-in.\n"
    "\n"
    "  lint FILE [--json] [--catalogue FILE]\n"
    "      checks a scenario file; file:line:column: error|warning: message;\n"
    "      exit code 1 when there are errors\n"
    "  table FILE [--markdown] [--values LIST] [--catalogue FILE]\n"
    "      grammar review: NUMBER in each category and form, CURRENCY in each\n"
    "      code and DURATION of every language for a list of values (LIST is\n"
    "      comma-separated; the default covers the usual grammar cases)\n"
    "\n"
    "  manifest FILE [--catalogue FILE]\n"
    "      every prompt identifier each language can produce, with the number\n"
    "      of events that use it\n"
    "\n"
    "  trace FILE [--lang N] [--section NAME] [--idents LIST]\n"
    "        [--param NAME=VALUE]... [--catalogue FILE] [--wav OUT --prompts DIR]\n"
    "      composes identifiers (LIST: 3 or 1,2,5-7 or 0-; default 0) and tells\n"
    "      for every prompt where it came from: table line and key, offset,\n"
    "      macro chain, plural form or branch; --wav also writes the answer\n"
    "      as one WAV file from the recordings in DIR\n"
    "\n"
    "  wav --prompts DIR --out OUT.wav ITEMS...\n"
    "      joins the recordings DIR/<identifier>.wav of the prompt identifiers\n"
    "      named by ITEMS (identifiers, comma lists, or an answer's\n"
    "      VoiceResult=... line) into one WAV file; all must share one format\n"
    "\n"
    "Common options:\n"
    "  --catalogue FILE   prompt catalogue ($XXXX<TAB>words)\n"
    "  --help             this text\n"
    "\n"
    "Exit code: 0 clean, 1 findings or failure, 2 usage errors.\n";

// Thrown for any fault in the command line; RunScnCommand catches it, prints the message followed
// by the usage text, and returns kExitUsage.
struct tUsageError {
  std::string message;
};

// Holds the options of every command in one place; each Run function reads only the fields it
// needs, so an option meant for another command is ignored rather than rejected.
struct tOptions {
  std::string command;
  std::vector<std::string> positional;
  bool json = false;
  bool markdown = false;
  std::string catalogue;
  std::vector<std::string> values;
  std::string prompts;
  std::string outFile;
  std::string wavFile;
  tTraceRequest request;
};

// The first argument is the command and the rest are scanned left to right. A repeated
// single-valued option keeps its last value, while --values and --param accumulate.
tOptions ParseOptions(const std::vector<std::string>& args) {
  tOptions options;
  if (args.empty()) throw tUsageError{"no command"};
  options.command = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the next argument by advancing i, so an option's value is never read as an option;
    // an option given last with no value throws, e.g. "--lang needs a value".
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw tUsageError{arg + " needs a value"};
      return args[++i];
    };
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--markdown") {
      options.markdown = true;
    } else if (arg == "--values") {
      for (const std::string& item : SplitCommaList(value())) {
        // Empty items from the split are dropped.
        if (!item.empty()) options.values.push_back(item);
      }
    } else if (arg == "--prompts") {
      options.prompts = value();
    } else if (arg == "--lang") {
      const std::string text = value();
      options.request.language = IntegerOf(text, kNoLanguage);
      // Only text that trims to "-1" may produce kNoLanguage; any other text that lands on it is a
      // usage error.
      if (options.request.language == kNoLanguage && Trim(text) != "-1") throw tUsageError{"--lang needs a number"};
    } else if (arg == "--section") {
      options.request.section = value();
    } else if (arg == "--idents") {
      options.request.idents = value();
    } else if (arg == "--param") {
      options.request.parameters.push_back(value());
    } else if (arg == "--wav") {
      options.wavFile = value();
    } else if (arg == "--out") {
      options.outFile = value();
    } else if (arg == "--catalogue") {
      options.catalogue = value();
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      throw tUsageError{"unknown option " + arg};
    } else {
      options.positional.push_back(arg);
    }
  }
  return options;
}

// Loads the scenario (and the catalogue when one is named); false after
// writing why.
bool LoadInputs(const tOptions& options, tScenario& scenario, std::optional<tCatalogue>& catalogue,
                std::ostream& err) {
  // Exactly one positional argument is required, and this is checked before any file is read.
  if (options.positional.size() != 1) throw tUsageError{options.command + " needs one scenario FILE"};
  std::string error;
  if (!scenario.Load(options.positional[0], error)) {
    err << "kestrova-scn: " << error << "\n";
    return false;
  }
  // The catalogue is loaded only when one is named; otherwise the optional stays empty and callers
  // pass a null pointer.
  if (!options.catalogue.empty()) {
    catalogue.emplace();
    if (!catalogue->Load(options.catalogue, error)) {
      err << "kestrova-scn: " << error << "\n";
      return false;
    }
  }
  return true;
}

int RunLint(const tOptions& options, std::ostream& out, std::ostream& err) {
  tScenario scenario;
  std::optional<tCatalogue> catalogue;
  // A file that fails to load gives the same exit code as lint errors.
  if (!LoadInputs(options, scenario, catalogue, err)) return kExitFindings;
  const std::vector<tDiagnostic> diagnostics = LintScenario(scenario, catalogue ? &*catalogue : nullptr);
  out << (options.json ? FormatDiagnosticsJson(diagnostics) : FormatDiagnostics(diagnostics));
  // Only errors decide the exit code; warnings alone still give kExitClean.
  return HasErrors(diagnostics) ? kExitFindings : kExitClean;
}

int RunTable(const tOptions& options, std::ostream& out, std::ostream& err) {
  tScenario scenario;
  std::optional<tCatalogue> catalogue;
  if (!LoadInputs(options, scenario, catalogue, err)) return kExitFindings;
  tReviewOptions review;
  // The default values are used only when --values produced no items.
  review.values = options.values.empty() ? DefaultReviewValues() : options.values;
  review.markdown = options.markdown;
  review.catalogue = catalogue ? &*catalogue : nullptr;
  out << ReviewTable(scenario, review);
  return kExitClean;
}

int RunManifest(const tOptions& options, std::ostream& out, std::ostream& err) {
  tScenario scenario;
  std::optional<tCatalogue> catalogue;
  if (!LoadInputs(options, scenario, catalogue, err)) return kExitFindings;
  out << PromptManifest(scenario, catalogue ? &*catalogue : nullptr);
  return kExitClean;
}

int RunTrace(const tOptions& options, std::ostream& out, std::ostream& err) {
  // This is checked before loading, so a usage error is reported without reading any file.
  if (!options.wavFile.empty() && options.prompts.empty()) throw tUsageError{"--wav needs --prompts DIR"};
  tScenario scenario;
  std::optional<tCatalogue> catalogue;
  if (!LoadInputs(options, scenario, catalogue, err)) return kExitFindings;
  tTraceResult result;
  std::string error;
  if (!TraceRequest(scenario, options.request, catalogue ? &*catalogue : nullptr, result, error)) {
    err << "kestrova-scn: " << error << "\n";
    return kExitFindings;
  }
  // The trace is written before the recordings are joined, so it still reaches out if the join
  // fails.
  out << result.text;
  if (options.wavFile.empty()) return kExitClean;
  // The identifiers to play are taken from the trace items, and their count is printed after the
  // WAV is written.
  const std::vector<std::string> idents = PromptsToPlay(result.items);
  if (!JoinRecordings(options.prompts, idents, options.wavFile, error)) {
    err << "kestrova-scn: " << error << "\n";
    return kExitFindings;
  }
  out << options.wavFile << ": " << idents.size() << " prompts\n";
  return kExitClean;
}

int RunWav(const tOptions& options, std::ostream& out, std::ostream& err) {
  if (options.prompts.empty() || options.outFile.empty()) throw tUsageError{"wav needs --prompts DIR and --out FILE"};
  // wav loads no scenario; the identifiers come from the positional ITEMS.
  const std::vector<std::string> idents = PromptsToPlay(options.positional);
  std::string error;
  if (!JoinRecordings(options.prompts, idents, options.outFile, error)) {
    err << "kestrova-scn: " << error << "\n";
    return kExitFindings;
  }
  out << options.outFile << ": " << idents.size() << " prompts\n";
  return kExitClean;
}

}  // namespace

int RunScnCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    // Help is recognised only as the first argument. A "--help" after a command reaches
    // ParseOptions as an unknown option, which still prints the usage, but with kExitUsage.
    if (!args.empty() && (args[0] == "--help" || args[0] == "help")) {
      out << kUsage;
      return kExitClean;
    }
    const tOptions options = ParseOptions(args);
    if (options.command == "lint") return RunLint(options, out, err);
    if (options.command == "table") return RunTable(options, out, err);
    if (options.command == "manifest") return RunManifest(options, out, err);
    if (options.command == "wav") return RunWav(options, out, err);
    if (options.command == "trace") return RunTrace(options, out, err);
    // The command name is checked only after all arguments are parsed, so an option error is
    // reported ahead of an unknown command.
    throw tUsageError{"unknown command " + options.command};
  } catch (const tUsageError& e) {
    err << "kestrova-scn: " << e.message << "\n\n" << kUsage;
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "kestrova-scn: " << e.what() << "\n";
    return kExitFindings;
  }
}

}  // namespace kestrova::author

// Argument parsing and dispatch of kestrova-scn.
#include "scnCommand.h"

#include <exception>
#include <optional>
#include <string_view>

#include "scnAuthor.h"
#include "scnCli.h"
#include "scnCommaList.h"
#include "scnExplain.h"
#include "scnLint.h"
#include "scnNumberText.h"
#include "scnReview.h"
#include "scnReviewPage.h"
#include "scnSpeak.h"
#include "scnText.h"
#include "scnWav.h"
#ifdef KESTROVA_ICU_IMPORT
#include <fstream>

#include "scnImportIcu.h"
#endif

namespace kestrova::author {

using cli::AsksForHelp;
using cli::ParseArgs;
using cli::tArg;
using cli::tOptionSpec;
using cli::tUsageError;
using cli::UsageErrorText;
using cli::VersionText;

namespace {

// Program name handed to VersionText and UsageErrorText, so version output and usage errors name
// the tool the same way.
constexpr char kProgram[] = "kestrova-scn";

// One command: its synopsis, what it does, and the options it takes (help
// and version are everybody's).
struct tCommand {
  // The word that selects the command as the first argument; FindCommand compares it exactly, so
  // case and spelling must match.
  std::string_view name;
  // Printed after "Usage: kestrova-scn" by CommandUsage and indented in the full Usage list.
  std::string_view synopsis;
  std::string_view text;
  // The command's own options; the second field is true for each option whose synopsis shows a
  // value. Help and version are added by SpecsOf, not listed here.
  std::vector<tOptionSpec> options;
};

// Built once on the first call, as a function-local static, and returned by reference. Its order
// is the order of the full usage text, and import-icu is present only in builds with
// KESTROVA_ICU_IMPORT, so without it that name is an unknown command.
const std::vector<tCommand>& Commands() {
  static const std::vector<tCommand> commands = {
      {"lint",
       "lint FILE [--json] [--catalogue FILE]",
       "      checks a scenario file; file:line:column: error|warning: message,\n"
       "      then one line saying what was checked; exit code 1 when there are\n"
       "      errors. --json prints the findings as a JSON array instead.\n",
       {{"json", false}, {"catalogue", true}}},
      {"table",
       "table FILE [--markdown] [--values LIST] [--catalogue FILE]",
       "      grammar review: NUMBER in each category and form, CURRENCY in each\n"
       "      code and DURATION of every language for a list of values (LIST is\n"
       "      comma-separated numbers; the default covers the usual grammar\n"
       "      cases). A category that only DATE uses shows the values DATE can\n"
       "      ask for (days 1 to 31, hours, minutes and seconds).\n",
       {{"markdown", false}, {"values", true}, {"catalogue", true}}},
      {"manifest",
       "manifest FILE [--catalogue FILE]",
       "      every prompt identifier each language can produce, with the number\n"
       "      of events that use it\n",
       {{"catalogue", true}}},
      {"trace",
       "trace FILE [--lang N] [--section NAME] [--idents LIST]\n"
       "        [--param NAME=VALUE]... [--catalogue FILE] [--wav OUT --prompts DIR]\n"
       "        [--speak OUT --catalogue FILE]",
       "      composes a request as the plug-in does (LIST as VoiceIdents: 3 or\n"
       "      1,2,5-7 or 0-, the default; a request the plug-in refuses fails with\n"
       "      its error text) and tells for every prompt where it came from:\n"
       "      table line and key, offset,\n"
       "      macro chain, plural form or branch; --wav also writes the answer\n"
       "      as one WAV file from the recordings in DIR; --speak voices just the\n"
       "      answer's prompts from the catalogue's words with espeak-ng and\n"
       "      writes them as one WAV file\n",
       {{"lang", true},
        {"section", true},
        {"idents", true},
        {"param", true},
        {"catalogue", true},
        {"wav", true},
        {"prompts", true},
        {"speak", true}}},
      {"review",
       "review FILE --catalogue FILE --prompts DIR --out DIR [--values LIST]\n"
       "        [--param NAME=VALUE]...",
       "      writes a review page, DIR/index.html with the recordings it plays\n"
       "      in DIR/audio: per language every event composed with the given\n"
       "      parameters, the grammar review of table (LIST as there) and DATE,\n"
       "      the plural rule, each with its words and a play button (the\n"
       "      recordings of the prompts in --prompts DIR joined), and lint's\n"
       "      findings beside their lines\n",
       {{"catalogue", true}, {"prompts", true}, {"out", true}, {"values", true}, {"param", true}}},
      {"wav",
       "wav --prompts DIR --out OUT.wav ITEMS...",
       "      joins the recordings DIR/<identifier>.wav of the prompt identifiers\n"
       "      named by ITEMS (identifiers, comma lists, or an answer's\n"
       "      VoiceResult=... line) into one WAV file; all must share one format\n",
       {{"prompts", true}, {"out", true}}},
#ifdef KESTROVA_ICU_IMPORT
      {"import-icu",
       "import-icu LOCALE... [--lang N] [--name NAME] [--base HEX] [--out FILE] [--tsv FILE]",
       "      writes the number words of each LOCALE from ICU's spellout rules:\n"
       "      its [Languages] line and a Numbers(Amount) table with every public\n"
       "      rule set as rules over prompt numbers and the plural categories,\n"
       "      and a catalogue line for every prompt (--tsv; else after the\n"
       "      scenario text). Languages are numbered from N (default 1), named\n"
       "      NAME (one locale; default the locale), their prompts from HEX\n"
       "      (default 10000) in steps of 10000. Words glued to others that\n"
       "      stay prompts of their own are listed on the error output.\n",
       {{"lang", true}, {"name", true}, {"base", true}, {"out", true}, {"tsv", true}}},
#endif
  };
  return commands;
}

// Linear search over Commands(); an unknown name gives nullptr, which every caller here turns into
// a usage error.
const tCommand* FindCommand(std::string_view name) {
  for (const tCommand& command : Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Appended to both the full usage text and every command's own usage text.
constexpr char kCommonOptions[] =
    "Options of every command:\n"
    "  --catalogue FILE   prompt catalogue ($XXXX<TAB>words)\n"
    "  -h, --help         this text\n"
    "  --version          the program's version\n"
    "An option's value follows it or an \"=\": --lang 2 or --lang=2; \"--\" ends\n"
    "the options. A scenario FILE without an extension is read with \".snr\"\n"
    "added, as the plug-in reads its own.\n"
    "\n"
    "Exit code: 0 clean, 1 findings or failure, 2 usage errors.\n";

// Each command appears as its synopsis indented by two spaces, then its description text, then a
// blank line; the common options close the text.
std::string Usage() {
  std::string text =
      "Usage: kestrova-scn COMMAND [options]\n"
      "       kestrova-scn COMMAND --help\n"
      "Tools for scenario authors, built on the engine of the Kestrova plug-in.\n"
      "\n";
  for (const tCommand& command : Commands()) {
    text += "  " + std::string(command.synopsis) + "\n" + std::string(command.text) + "\n";
  }
  return text + kCommonOptions;
}

std::string CommandUsage(const tCommand& command) {
  return "Usage: kestrova-scn " + std::string(command.synopsis) + "\n" + std::string(command.text) + "\n" +
         kCommonOptions;
}

// Copies the command's options and appends help and version, so ParseArgs and AsksForHelp accept
// those two for every command.
std::vector<tOptionSpec> SpecsOf(const tCommand& command) {
  std::vector<tOptionSpec> specs = command.options;
  specs.push_back({"help", false});
  specs.push_back({"version", false});
  return specs;
}

// The union of every command's settings; fields a command does not take stay at their defaults.
// Options given twice keep the last value, except --param, which appends each one.
struct tOptions {
  std::string command;
  std::vector<std::string> positional;
  std::string optionAfterEnd;  // the first operand after "--" that reads as an option
  bool json = false;
  bool markdown = false;
  bool version = false;
  std::string catalogue;
  std::vector<std::string> values;
  std::string prompts;
  std::string outFile;
  std::string wavFile;
  std::string speakFile;
  tTraceRequest request;
  std::string name;
  std::string base;
  std::string tsv;
};

// A value the review table can use: a number that NUMBER (a 32-bit integer),
// CURRENCY or DURATION reads.
bool IsReviewValue(std::string_view value) {
  // INT32_MIN as the "not read" sentinel, written as -2147483647 - 1 because 2147483648 does not
  // fit an int literal. A value that reads as INT32_MIN itself therefore counts only if
  // ReadFloatItem accepts it.
  constexpr std::int32_t kUnread = -2147483647 - 1;
  double unused = 0;
  // A value passes if it reads as a 32-bit integer or, failing that, as a float item.
  return IntegerOf(value, kUnread) != kUnread || ReadFloatItem(value, unused);
}

// Validates every item of --values and keeps them as the text given. The first bad item throws
// tUsageError, so the run ends with exit code 2 and no later item is checked. An empty list gets
// its own message, which is why an empty result never comes back from here.
std::vector<std::string> ReviewValues(const std::string& list) {
  const tItems items = SplitCommaList(list);
  if (items.empty()) throw tUsageError{"--values needs at least one number"};
  std::vector<std::string> values;
  for (const std::string& item : items) {
    if (item.empty()) throw tUsageError{"--values has an empty item in '" + list + "'"};
    if (!IsReviewValue(item)) throw tUsageError{"--values: '" + item + "' is not a number"};
    values.push_back(item);
  }
  return values;
}

// Walks the arguments ParseArgs yields under the command's specs. Operands go to positional in
// their order; each option sets its field. A later --values or --lang replaces an earlier one.
tOptions ParseOptions(const tCommand& command, const std::vector<std::string>& args) {
  tOptions options;
  options.command = std::string(command.name);
  for (const tArg& arg : ParseArgs(args, SpecsOf(command))) {
    const std::string& name = arg.name;
    if (arg.IsOperand()) {
      options.positional.push_back(arg.value);
      // Only the first operand after "--" that starts with '-' and has more than one character is
      // remembered; a lone "-" does not count. LoadInputs uses it to explain a surplus operand.
      if (arg.afterOptions && arg.value.size() > 1 && arg.value.front() == '-' && options.optionAfterEnd.empty()) {
        options.optionAfterEnd = arg.value;
      }
    } else if (name == "version") {
      options.version = true;
    } else if (name == "json") {
      options.json = true;
    } else if (name == "markdown") {
      options.markdown = true;
    } else if (name == "values") {
      options.values = ReviewValues(arg.value);
    } else if (name == "prompts") {
      options.prompts = arg.value;
    } else if (name == "lang") {
      // An unreadable number yields kNoLanguage and is rejected, but the literal text -1 always
      // passes this check.
      options.request.language = IntegerOf(arg.value, kNoLanguage);
      if (options.request.language == kNoLanguage && Trim(arg.value) != "-1") {
        throw tUsageError{"--lang needs a language number, not '" + arg.value + "'"};
      }
    } else if (name == "section") {
      options.request.section = arg.value;
    } else if (name == "idents") {
      options.request.idents = arg.value;
    } else if (name == "param") {
      // As kestrova-host: an item without a name would be a parameter that
      // no phrase can name.
      const std::size_t eq = arg.value.find('=');
      // Needs an '=' and a name that is not blank after trimming; the value may be empty. For
      // example "x=" is kept, while "=5" and "x" are rejected. The whole text is stored, name and
      // value together.
      if (eq == std::string::npos || Trim(arg.value.substr(0, eq)).empty()) {
        throw tUsageError{"--param needs NAME=VALUE with a name, not '" + arg.value + "'"};
      }
      options.request.parameters.push_back(arg.value);
    } else if (name == "speak") {
      options.speakFile = arg.value;
    } else if (name == "wav") {
      options.wavFile = arg.value;
    } else if (name == "out") {
      options.outFile = arg.value;
    } else if (name == "catalogue") {
      options.catalogue = arg.value;
    } else if (name == "name") {
      options.name = arg.value;
    } else if (name == "base") {
      options.base = arg.value;
    } else if (name == "tsv") {
      options.tsv = arg.value;
    }
  }
  return options;
}

// Loads the scenario (and the catalogue when one is named); false after
// writing why.
bool LoadInputs(const tOptions& options, tScenario& scenario, std::optional<tCatalogue>& catalogue, std::ostream& err) {
  // Checked only when there are several operands: "lint a.snr -- --json" gives the operands a.snr
  // and --json, and this message names --json instead of the generic one-FILE error below.
  if (options.positional.size() > 1 && !options.optionAfterEnd.empty()) {
    throw tUsageError{"option " + options.optionAfterEnd +
                      " comes after \"--\", which ends the options: give it before \"--\""};
  }
  // Both zero and several operands are usage errors, not load failures.
  if (options.positional.size() != 1) throw tUsageError{options.command + " needs one scenario FILE"};
  std::string error;
  // Unreadable scenario or catalogue files are reported on err and turned into exit code 1 by the
  // callers, not exit code 2.
  if (!scenario.Load(options.positional[0], error)) {
    err << "kestrova-scn: " << error << "\n";
    return false;
  }
  if (!options.catalogue.empty()) {
    // The optional gains a value only when --catalogue was named; otherwise it stays empty and
    // callers pass nullptr on.
    catalogue.emplace();
    if (!catalogue->Load(options.catalogue, error)) {
      err << "kestrova-scn: " << error << "\n";
      return false;
    }
  }
  return true;
}

// Exit code 1 only when some diagnostic is an error; warnings alone exit 0. The JSON form prints
// no summary line.
int RunLint(const tOptions& options, std::ostream& out, std::ostream& err) {
  tScenario scenario;
  std::optional<tCatalogue> catalogue;
  if (!LoadInputs(options, scenario, catalogue, err)) return kExitFindings;
  tLintCounts counts;
  // LintScenario fills counts, which only the text summary uses.
  const std::vector<tDiagnostic> diagnostics = LintScenario(scenario, catalogue ? &*catalogue : nullptr, &counts);
  if (options.json) {
    out << FormatDiagnosticsJson(diagnostics);
  } else {
    out << FormatDiagnostics(diagnostics) << FormatLintSummary(scenario.Path(), counts, diagnostics);
  }
  return HasErrors(diagnostics) ? kExitFindings : kExitClean;
}

int RunTable(const tOptions& options, std::ostream& out, std::ostream& err) {
  tScenario scenario;
  std::optional<tCatalogue> catalogue;
  if (!LoadInputs(options, scenario, catalogue, err)) return kExitFindings;
  tReviewOptions review;
  // An empty list means --values was absent, since ReviewValues never returns an empty one.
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

// The option pairings are checked before anything is loaded, so a usage error wins over a missing
// file. Because --speak requires --catalogue, LoadInputs has filled the optional before
// SpeakPrompts dereferences it.
int RunTrace(const tOptions& options, std::ostream& out, std::ostream& err) {
  if (!options.wavFile.empty() && options.prompts.empty()) throw tUsageError{"--wav needs --prompts DIR"};
  if (!options.speakFile.empty() && options.catalogue.empty()) throw tUsageError{"--speak needs --catalogue FILE"};
  tScenario scenario;
  std::optional<tCatalogue> catalogue;
  if (!LoadInputs(options, scenario, catalogue, err)) return kExitFindings;
  tTraceResult result;
  std::string error;
  if (!TraceRequest(scenario, options.request, catalogue ? &*catalogue : nullptr, result, error)) {
    err << "kestrova-scn: " << error << "\n";
    return kExitFindings;
  }
  out << result.text;
  // One list of identifiers from the traced answer feeds both --wav and --speak. When both are
  // given, the WAV is written first, and a failure there stops before speaking.
  const std::vector<std::string> idents = PromptsToPlay(result.items);
  if (!options.wavFile.empty()) {
    if (!JoinRecordings(options.prompts, idents, options.wavFile, error)) {
      err << "kestrova-scn: " << error << "\n";
      return kExitFindings;
    }
    out << options.wavFile << ": " << idents.size() << " prompts\n";
  }
  if (!options.speakFile.empty()) {
    if (!SpeakPrompts(*catalogue, idents, options.speakFile, error)) {
      err << "kestrova-scn: " << error << "\n";
      return kExitFindings;
    }
    out << options.speakFile << ": " << idents.size() << " prompts voiced by " << kEspeakProgram << "\n";
  }
  return kExitClean;
}

int RunReview(const tOptions& options, std::ostream& out, std::ostream& err) {
  // Requiring --catalogue here means LoadInputs always fills the optional, so the dereference
  // passed to WriteReviewPage below has a value.
  if (options.catalogue.empty() || options.prompts.empty() || options.outFile.empty()) {
    throw tUsageError{"review needs --catalogue FILE, --prompts DIR and --out DIR"};
  }
  tScenario scenario;
  std::optional<tCatalogue> catalogue;
  if (!LoadInputs(options, scenario, catalogue, err)) return kExitFindings;
  tReviewPageOptions page;
  page.promptsDir = options.prompts;
  // For review, --out names a directory, although it shares the outFile field with the file paths
  // of other commands.
  page.outDir = options.outFile;
  page.values = options.values.empty() ? DefaultReviewValues() : options.values;
  // Of the trace request, review takes only the --param items; lang, section and idents are not
  // options of review.
  page.parameters = options.request.parameters;
  tReviewPageResult result;
  std::string error;
  if (!WriteReviewPage(scenario, *catalogue, page, result, error)) {
    err << "kestrova-scn: " << error << "\n";
    return kExitFindings;
  }
  out << result.page << ": " << result.buttons << " play buttons, " << result.recordings << " recordings, "
      << result.missingPrompts << " prompts without a recording, " << result.findings << " lint findings\n";
  return kExitClean;
}

// No scenario is read, so the one-FILE rule of LoadInputs does not apply; every operand goes to
// PromptsToPlay as an item.
int RunWav(const tOptions& options, std::ostream& out, std::ostream& err) {
  if (options.prompts.empty() || options.outFile.empty()) throw tUsageError{"wav needs --prompts DIR and --out FILE"};
  const std::vector<std::string> idents = PromptsToPlay(options.positional);
  std::string error;
  if (!JoinRecordings(options.prompts, idents, options.outFile, error)) {
    err << "kestrova-scn: " << error << "\n";
    return kExitFindings;
  }
  out << options.outFile << ": " << idents.size() << " prompts\n";
  return kExitClean;
}

#ifdef KESTROVA_ICU_IMPORT
int RunImportIcu(const tOptions& options, std::ostream& out, std::ostream& err) {
  if (options.positional.empty()) throw tUsageError{"import-icu needs at least one LOCALE"};
  if (!options.name.empty() && options.positional.size() > 1) throw tUsageError{"--name names one LOCALE only"};
  // With no --lang the first language is number 1. Any negative number is then rejected.
  std::int32_t number = options.request.language == kNoLanguage ? 1 : options.request.language;
  if (number < 0) throw tUsageError{"--lang needs a language number of 0 or more"};
  std::uint32_t base = 0x10000;
  if (!options.base.empty()) {
    // The "$" prefix makes IntegerOf read the text in the prompt-number form. Zero, negative and
    // unreadable input all end at -1 or below and are refused.
    const std::int32_t value = IntegerOf("$" + options.base, -1);
    if (value <= 0) throw tUsageError{"--base needs a hexadecimal prompt number, not '" + options.base + "'"};
    base = static_cast<std::uint32_t>(value);
  }
  std::string scenario;
  std::string catalogue;
  // Locales take consecutive language numbers and bases 0x10000 apart. For example, --lang 3
  // --base 20000 with two locales gives languages 3 and 4 with prompts from 0x20000 and 0x30000.
  for (const std::string& locale : options.positional) {
    tIcuLanguage language;
    std::string error;
    if (!ImportIcuLanguage(locale, language, error)) {
      err << "kestrova-scn: " << error << "\n";
      return kExitFindings;
    }
    const std::string name = options.name.empty() ? locale : options.name;
    scenario += ImportedScenarioText(language, number, name, base) + "\n";
    catalogue += ImportedCatalogueText(language, number, name, base);
    // Fragments are only reported on err; they do not change the exit code.
    for (const std::string& fragment : language.fragments) {
      err << locale << ": \"" << fragment << "\" is glued to other words; its prompt says it alone\n";
    }
    ++number;
    base += 0x10000;
  }
  // Truncates the file and checks the stream after writing, so a file that could not be opened
  // also reports "cannot write" and yields false.
  const auto write = [&](const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) err << "kestrova-scn: cannot write " << path << "\n";
    return static_cast<bool>(file);
  };
  // Without --tsv the catalogue lines follow the scenario text. With --tsv they go to that file,
  // which is written before the scenario output, and a failure there returns 1 before anything
  // else is written.
  if (options.tsv.empty()) scenario += catalogue;
  if (!options.tsv.empty() && !write(options.tsv, catalogue)) return kExitFindings;
  if (options.outFile.empty()) {
    out << scenario;
  } else if (!write(options.outFile, scenario)) {
    return kExitFindings;
  }
  return kExitClean;
}
#endif

}  // namespace

// commandName stays empty until a command is found, so earlier usage errors are reported without a
// command name. "help lint" prints lint's usage, while "help bogus" is a usage error.
int RunScnCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string_view commandName;
  try {
    if (args.empty()) throw tUsageError{"no command given"};
    const std::string& first = args[0];
    if (first == "--help" || first == "-h" || first == "help") {
      const tCommand* command = args.size() > 1 ? FindCommand(args[1]) : nullptr;
      if (args.size() > 1 && command == nullptr) throw tUsageError{"no command is named " + args[1]};
      out << (command != nullptr ? CommandUsage(*command) : Usage());
      return kExitClean;
    }
    if (first == "--version") {
      out << VersionText(kProgram);
      return kExitClean;
    }
    const tCommand* command = FindCommand(first);
    if (command == nullptr) {
      // An unknown first word that looks like an option gets a message saying a command must come
      // first.
      throw tUsageError{first.size() > 1 && first.front() == '-' ? "a command comes first, not the option " + first
                                                                 : "no command is named " + first};
    }
    commandName = command->name;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Help is checked before ParseOptions, so --help wins even when other options are invalid;
    // --version is seen only after a full parse, so a bad option still fails.
    if (AsksForHelp(rest, SpecsOf(*command))) {
      out << CommandUsage(*command);
      return kExitClean;
    }
    const tOptions options = ParseOptions(*command, rest);
    if (options.version) {
      out << VersionText(kProgram);
      return kExitClean;
    }
    // Every name in Commands() other than trace returns here, so trace is the one left to run at
    // the end.
    if (options.command == "lint") return RunLint(options, out, err);
    if (options.command == "table") return RunTable(options, out, err);
    if (options.command == "manifest") return RunManifest(options, out, err);
    if (options.command == "wav") return RunWav(options, out, err);
    if (options.command == "review") return RunReview(options, out, err);
#ifdef KESTROVA_ICU_IMPORT
    if (options.command == "import-icu") return RunImportIcu(options, out, err);
#endif
    return RunTrace(options, out, err);
  } catch (const tUsageError& e) {
    err << UsageErrorText(kProgram, commandName, e.message);
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "kestrova-scn: " << e.what() << "\n";
    return kExitFindings;
  }
}

}  // namespace kestrova::author

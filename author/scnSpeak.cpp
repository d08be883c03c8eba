// Voicing an answer's prompts with espeak-ng.
#include "scnSpeak.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <string_view>
#include <system_error>

#include "osProcess.h"
#include "scnText.h"
#include "scnWav.h"

namespace kestrova::author {

namespace {

// A fresh folder for the voiced prompts, removed with them at the end.
class tScratchFolder {
 public:
  // Up to eight names are tried, each from a random number and a process-wide counter;
  // create_directory returns false without an error when the name already exists, so a taken name
  // just moves on to the next attempt.
  bool Make(std::string& error) {
    // The atomic counter makes names made in the same process differ even when random_device
    // repeats a value.
    static std::atomic<unsigned> counter{0};
    std::error_code failure;
    const std::filesystem::path base = std::filesystem::temp_directory_path(failure);
    if (failure) {
      error = "no temporary folder: " + failure.message();
      return false;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::filesystem::path path =
          base / ("kestrova-speak-" + std::to_string(random()) + "-" + std::to_string(counter++));
      if (std::filesystem::create_directory(path, failure)) {
        path_ = path;
        return true;
      }
    }
    // When every attempt met an existing folder, failure holds no error and the message names only
    // the base folder.
    error = "cannot make a folder in " + base.string() + (failure ? ": " + failure.message() : "");
    return false;
  }
  // The folder and everything voiced into it are removed when the object leaves scope, on success
  // and on every early return alike.
  ~tScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool HasCyrillic(std::string_view words) {
  // Cyrillic letters are two-byte UTF-8 sequences that start with 0xD0 or 0xD1.
  for (const char c : words) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0xD0 || byte == 0xD1) return true;
  }
  return false;
}

}  // namespace

// Known headings map to their espeak-ng voice; any other heading falls back on the words
// themselves: Russian if they hold a Cyrillic lead byte, English otherwise.
std::string EspeakVoiceOf(const tCatalogueEntry& entry) {
  static const std::map<std::string, std::string> voices = {{"English", "en"}, {"Russian", "ru"}, {"German", "de"},
                                                            {"French", "fr"},  {"Spanish", "es"}, {"Polish", "pl"}};
  const auto found = voices.find(entry.heading);
  if (found != voices.end()) return found->second;
  return HasCyrillic(entry.words) ? "ru" : "en";
}

bool SpeakPrompts(const tCatalogue& catalogue, const std::vector<std::string>& idents, const std::string& out,
                  std::string& error, const std::string& program) {
  if (idents.empty()) {
    error = "no prompt identifiers to speak";
    return false;
  }
  // Every identifier has words before anything is started.
  for (const std::string& ident : idents) {
    const std::string* words = catalogue.WordsOf(ident);
    if (words == nullptr || Trim(*words).empty()) {
      error = "prompt " + ident + " has no words in the catalogue " + catalogue.Path() + ": nothing to speak";
      return false;
    }
  }
  tScratchFolder folder;
  if (!folder.Make(error)) return false;
  // An identifier that appears twice is voiced once, but JoinRecordings still gets the full list,
  // with its repeats and order.
  std::map<std::string, bool> voiced;
  for (const std::string& ident : idents) {
    if (!voiced.emplace(ident, true).second) continue;
    std::uint32_t number = 0;
    PromptNumberOf(ident, number);
    // The entry is found by the number taken from the identifier, and its heading chooses the
    // voice.
    const tCatalogueEntry& entry = catalogue.Entries().at(number);
    const std::string file = (folder.Path() / (ident + ".wav")).string();
    // "--" ends espeak-ng's options: words that begin with "-" stay words.
    const os::ProgramRun run = os::RunProgram({program, "-v", EspeakVoiceOf(entry), "-w", file, "--", entry.words});
    // A program that could not be started is told apart: when it was not found the message says
    // how to install it; otherwise it gives the starting error.
    if (!run.started) {
      error = run.notFound ? program +
                                 " is not installed or not in PATH: it voices the prompts (Debian: "
                                 "apt-get install espeak-ng)"
                           : "cannot start " + program + ": " + run.error;
      return false;
    }
    // A run that started but reported an error or a nonzero exit fails with the prompt and its
    // words, so the entry concerned can be found.
    if (!run.error.empty() || run.exitCode != 0) {
      error = program + " failed on " + ident + " (\"" + entry.words +
              "\"): " + (run.error.empty() ? "exit code " + std::to_string(run.exitCode) : run.error);
      return false;
    }
  }
  // The voiced files are joined into out in the order of idents; the scratch folder is removed
  // once this returns.
  return JoinRecordings(folder.Path().string(), idents, out, error);
}

}  // namespace kestrova::author

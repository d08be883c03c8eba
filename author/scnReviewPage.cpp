// The review page: the engine's answers for every event and the grammar
// review, with the recordings joined for each, and lint's findings.
#include "scnReviewPage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "os.h"
#include "scnJson.h"
#include "scnLint.h"
#include "scnReview.h"
#include "scnText.h"
#include "scnUsage.h"
#include "scnWav.h"

namespace kestrova::author {

namespace {

// Text for HTML: markup characters escaped; well-formed UTF-8 passes, any
// other byte (a single-byte code page) becomes the code point of its value,
// as the programs' JSON has it, so that the page is always valid UTF-8.
std::string Html(std::string_view text) {
  // Every character yields at least one output byte, so the input size is a lower bound for the
  // reservation.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // A byte of 0x80 or more is first tried as the start of a well-formed UTF-8 sequence, which is
    // copied whole; Utf8SequenceAt gives 0 when it is not one, and the byte then falls through to
    // the switch below.
    if (u >= 0x80) {
      const std::size_t length = cli::Utf8SequenceAt(text, i);
      if (length > 0) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    // Each ASCII markup character becomes its entity, so the text can sit both in element content
    // and in the double-quoted attributes the page writes, such as title and data-src.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // A lone high byte stands for the code point of its value: 0xE9 becomes &#xE9;, which a
        // browser shows as é, and no invalid UTF-8 reaches the page.
        if (u >= 0x80) {
          char entity[16];
          std::snprintf(entity, sizeof entity, "&#x%X;", static_cast<unsigned>(u));
          out += entity;
        } else if (u < 0x20 && c != '\t') {
          out += "&#xFFFD;";  // controls have no place in HTML text
        } else {
          out += c;
        }
        break;
    }
    // Reached only by the single-byte cases; a copied UTF-8 sequence has already advanced by its
    // own length.
    ++i;
  }
  return out;
}

// One joined recording of the page, or why there is none.
struct tClip {
  std::string src;  // audio/m0001.wav; empty when it cannot be played
  double seconds = 0;
  std::string note;  // why there is no recording
};

// Joins each distinct answer once; an answer with a prompt that has no
// recording is told, not joined.
class tClips {
 public:
  // promptsDir_ is where each <identifier>.wav is looked for; audioDir_ receives the joined files,
  // which the page names relative to itself as audio/<name>.
  tClips(std::string promptsDir, std::filesystem::path audioDir)
      : promptsDir_(std::move(promptsDir)), audioDir_(std::move(audioDir)) {}

  // The cache key is the prompt identifiers joined with commas, so $1064 then $1002 give
  // "$1064,$1002,", and different answers that play the same prompts in the same order share one
  // joined file. missing is the caller's per-language set, so a cached entry adds its missing
  // identifiers to it again for each section that asks.
  const tClip& Of(const std::string& result, std::set<std::string>& missing) {
    const std::vector<std::string> idents = PromptsToPlay({result});
    std::string key;
    for (const std::string& ident : idents) key += ident + ",";
    const auto found = clips_.find(key);
    if (found != clips_.end()) {
      for (const std::string& ident : found->second.missing) missing.insert(ident);
      return found->second.clip;
    }
    tEntry entry;
    // With no prompts there is nothing to check or join; the entry is cached under the empty key
    // with only a note.
    if (idents.empty()) {
      entry.clip.note = "nothing to play";
      return clips_.emplace(key, std::move(entry)).first->second.clip;
    }
    // Every prompt is checked before anything is joined, so an answer with any absent prompt
    // writes no file and its note names all the absent identifiers, not just the first.
    for (const std::string& ident : idents) {
      if (!os::FileExists(RecordingOf(ident))) entry.missing.insert(ident);
    }
    if (!entry.missing.empty()) {
      std::string list;
      for (const std::string& ident : entry.missing) list += (list.empty() ? "" : ", ") + ident;
      entry.clip.note = "no recording of " + list;
      for (const std::string& ident : entry.missing) missing.insert(ident);
      // allMissing_ spans all languages, so Missing() counts each absent identifier once however
      // many sections name it.
      allMissing_.insert(entry.missing.begin(), entry.missing.end());
      return clips_.emplace(key, std::move(entry)).first->second.clip;
    }
    char name[32];
    // Numbers start at 1, giving m0001.wav; past 9999 the name grows a digit, which
    // IsRecordingName still accepts.
    std::snprintf(name, sizeof name, "m%04zu.wav", ++written_);
    const std::string out = (audioDir_ / name).string();
    std::string error;
    tWavSound sound;
    // The joined file is read back for its length, which the page's script compares with the
    // duration the browser reports.
    if (!JoinRecordings(promptsDir_, idents, out, error) || !ReadWav(out, sound, error)) {
      // A failed join gives its number back, so the next join reuses the name and Written() stays
      // the count of successful joins.
      --written_;
      entry.clip.note = error;
    } else {
      entry.clip.src = std::string("audio/") + name;
      // Seconds are bytes over bytes per second: 3200 bytes at 8000 Hz with a block align of 2
      // give 3200 / 16000 = 0.200.
      entry.clip.seconds = static_cast<double>(sound.samples.size()) /
                           (static_cast<double>(sound.format.sampleRate) * sound.format.BlockAlign());
    }
    // std::map nodes do not move on insertion, so the returned reference stays valid while later
    // answers are added.
    return clips_.emplace(key, std::move(entry)).first->second.clip;
  }

  std::size_t Written() const { return written_; }
  std::size_t Missing() const { return allMissing_.size(); }

 private:
  struct tEntry {
    tClip clip;
    std::set<std::string> missing;
  };
  std::string RecordingOf(const std::string& ident) const {
    return (std::filesystem::path(promptsDir_) / (ident + ".wav")).string();
  }

  std::string promptsDir_;
  std::filesystem::path audioDir_;
  std::map<std::string, tEntry> clips_;
  std::set<std::string> allMissing_;
  std::size_t written_ = 0;
};

// The lines of a file as the findings count them.
class tSourceLines {
 public:
  // Each file is read once and kept split into lines; a file that cannot be read is kept as no
  // lines, so every line asked of it gives the empty string without another read.
  const std::string& Line(const std::string& file, int line) {
    auto found = files_.find(file);
    if (found == files_.end()) {
      std::string bytes;
      std::string error;
      tItems lines;
      if (os::ReadWholeFile(file, bytes, error)) lines = SplitLines(bytes);
      found = files_.emplace(file, std::move(lines)).first;
    }
    // The function-level static lets a reference be returned for a line of 0 or below, past the
    // end, or of an unreadable file.
    static const std::string kNone;
    const tItems& lines = found->second;
    return line >= 1 && static_cast<std::size_t>(line) <= lines.size() ? lines[static_cast<std::size_t>(line) - 1]
                                                                       : kNone;
  }

 private:
  std::map<std::string, tItems> files_;
};

// These classes are the ones the markup below writes; .play.broken is added by the script to
// buttons whose recording fails its check, and the events table caps the phrase column and widens
// the message column.
constexpr char kStyle[] = R"(
body{font:15px/1.4 system-ui,sans-serif;margin:1.5em;color:#222;background:#fff}
h1{font-size:1.5em}h2{border-bottom:2px solid #46a;padding-bottom:.2em;margin-top:2em}h3{margin-top:1.5em}
table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccd;padding:.25em .5em;vertical-align:top;text-align:left}
th{background:#eef}code{font:13px ui-monospace,monospace;white-space:pre-wrap;word-break:break-all}
table.events td:nth-child(3){max-width:30em}table.events td:nth-child(4){min-width:18em}
.play{border:1px solid #46a;background:#f4f7ff;border-radius:4px;cursor:pointer;padding:0 .4em;margin-right:.3em}
.play.broken{border-color:#c33;background:#fee}
.missing{color:#a50;font-size:.9em}.error{color:#b00}.warning{color:#a60}
.finding{font-size:.9em}.ident{color:#777;font-size:.85em}
#audio-check{padding:.3em .6em;background:#f6f6f6;display:inline-block}
nav a{margin-right:1em}
)";

// Plays a button's recording, and checks at load that every recording the
// buttons name can be played for as long as it should last, so that a page
// moved without its audio folder says so.
constexpr char kScript[] = R"(
(function () {
  const player = document.getElementById('player');
  document.addEventListener('click', function (event) {
    const button = event.target.closest('button.play');
    if (!button) return;
    player.src = button.dataset.src;
    player.play().catch(function () {});
  });
  const buttons = Array.from(document.querySelectorAll('button.play'));
  const seconds = new Map(buttons.map(function (b) { return [b.dataset.src, parseFloat(b.dataset.seconds)]; }));
  const sources = Array.from(seconds.keys());
  const status = document.getElementById('audio-check');
  const failed = [];
  let next = 0, done = 0;
  function finish() {
    status.dataset.total = String(sources.length);
    status.dataset.failed = String(failed.length);
    status.dataset.done = '1';
    status.textContent = failed.length === 0
        ? 'All ' + sources.length + ' recordings of the page play.'
        : failed.length + ' of ' + sources.length + ' recordings cannot be played: ' + failed.join(', ');
    for (const b of buttons) if (failed.includes(b.dataset.src)) b.classList.add('broken');
  }
  function check() {
    if (next >= sources.length) return;
    const src = sources[next++];
    const audio = new Audio();
    audio.preload = 'auto';
    function end(ok) {
      audio.oncanplaythrough = audio.onerror = null;
      if (!ok) failed.push(src);
      if (++done === sources.length) finish(); else check();
    }
    audio.oncanplaythrough = function () {
      const want = seconds.get(src);
      end(isFinite(audio.duration) && Math.abs(audio.duration - want) <= 0.02 + want * 0.01);
    };
    audio.onerror = function () { end(false); };
    audio.src = src;
  }
  if (sources.length === 0) finish(); else for (let i = 0; i < 4; ++i) check();
})();
)";

// True for a name the page gives its recordings: "m", digits, ".wav".
bool IsRecordingName(const std::string& name) {
  // At least six characters are needed: "m", one digit and ".wav"; "m.wav" is too short,
  // "mine.wav" fails the digit loop, and "m12.txt" fails the suffix test.
  constexpr std::string_view kSuffix = ".wav";
  if (name.size() < 2 + kSuffix.size() || name.front() != 'm' ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  for (std::size_t i = 1; i < name.size() - kSuffix.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// The recordings of an earlier page in the folder, which this one would
// leave behind unplayed; nothing else of the folder is touched.
void RemoveOldRecordings(const std::filesystem::path& audioDir) {
  // If the folder cannot be listed, the iterator built with failure is the end iterator and
  // nothing is removed.
  std::error_code failure;
  std::vector<std::filesystem::path> old;
  // Paths are gathered first and removed after the loop, so the folder is not changed while it is
  // being iterated.
  for (const auto& entry : std::filesystem::directory_iterator(audioDir, failure)) {
    std::error_code ignored;
    // Only regular files with the page's own naming are taken; an error on one entry only makes it
    // count as not a regular file, and the sweep goes on.
    if (entry.is_regular_file(ignored) && IsRecordingName(entry.path().filename().string())) {
      old.push_back(entry.path());
    }
  }
  for (const std::filesystem::path& path : old) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

// Three decimals, as data-seconds carries them: 0.2 becomes "0.200"; the script accepts a
// difference of up to 0.02 seconds plus 1% of this value.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

class tPage {
 public:
  // Only references are held, so the caller's clips, catalogue and result must outlive the page;
  // Answer adds each play button it writes to result.buttons.
  tPage(tClips& clips, const tCatalogue& catalogue, tReviewPageResult& result)
      : clips_(clips), catalogue_(catalogue), result_(result) {}

  // The words of an answer and its play button, or why it cannot be heard.
  std::string Answer(const std::string& composed, std::set<std::string>& missing) {
    // The catalogue's words are what the reader sees; the clip, joined or explained, is what they
    // hear.
    const std::string words = catalogue_.Say(composed);
    std::string html;
    const tClip& clip = clips_.Of(composed, missing);
    // The button carries data-seconds for the script's check, and its title shows the composed
    // answer when hovered.
    if (!clip.src.empty()) {
      ++result_.buttons;
      html += "<button class=\"play\" type=\"button\" data-src=\"" + Html(clip.src) + "\" data-seconds=\"" +
              Seconds(clip.seconds) + "\" title=\"" + Html(composed) + "\">&#9654;</button>";
    }
    // An answer with no words shows an en dash, so the cell is never blank.
    html += words.empty() ? std::string("&ndash;") : Html(words);
    // The note is left out for an empty answer, which has nothing to hear.
    if (clip.src.empty() && !composed.empty()) html += " <span class=\"missing\">(" + Html(clip.note) + ")</span>";
    return html;
  }

 private:
  tClips& clips_;
  const tCatalogue& catalogue_;
  tReviewPageResult& result_;
};

std::string FindingHtml(const tDiagnostic& d) {
  // The class carries the severity for the style sheet, and the text follows the file:line:column:
  // severity: message form, as in s.snr:18:7: error: no macro is named FOO.
  return "<div class=\"finding " + std::string(d.error ? "error" : "warning") + "\">" + Html(d.file) + ":" +
         std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + (d.error ? "error" : "warning") + ": " +
         Html(d.message) + "</div>";
}

}  // namespace

bool WriteReviewPage(tScenario& scenario, const tCatalogue& catalogue, const tReviewPageOptions& options,
                     tReviewPageResult& result, std::string& error) {
  const std::filesystem::path outDir(options.outDir);
  const std::filesystem::path audioDir = outDir / "audio";
  std::error_code failure;
  // create_directories reports no error when the folder already exists; the DirectoryExists check
  // also refuses a path where a file or other non-folder stands.
  std::filesystem::create_directories(audioDir, failure);
  if (failure || !os::DirectoryExists(audioDir.string())) {
    error = "cannot make the folder " + audioDir.string() + (failure ? ": " + failure.message() : "");
    return false;
  }
  // Old recordings are removed before any new one is written, so the m-numbered files left in
  // audio/ are only this page's.
  RemoveOldRecordings(audioDir);
  // result is reset only after the folder checks succeed, and before any Answer call, because
  // Answer increments result.buttons as the page is built.
  result = tReviewPageResult{};
  result.page = (outDir / "index.html").string();

  // Lint selects every language in turn; the review after it.
  tLintCounts counts;
  // LintScenario also fills counts, which the lint summary at the end of the page uses.
  const std::vector<tDiagnostic> findings = LintScenario(scenario, &catalogue, &counts);
  result.findings = findings.size();
  std::map<std::pair<std::string, int>, std::vector<const tDiagnostic*>> findingsAt;
  // Findings are grouped by file and line so each event row finds its own with one lookup; the
  // pointers point into findings, which lives until the page is written.
  for (const tDiagnostic& d : findings) findingsAt[{d.file, d.line}].push_back(&d);
  const std::vector<tGrammarReview> grammar = ReviewGrammar(scenario, options.values);

  // One tClips serves every language, so an answer heard in two sections is joined once.
  tClips clips(options.promptsDir, audioDir);
  tPage page(clips, catalogue, result);
  tSourceLines sources;
  const tNameValueList parameters(options.parameters);

  std::string body;
  std::string nav;
  for (const std::int32_t number : LanguagesToCheck(scenario)) {
    // The id is the anchor the navigation links to: lang-none for kNoLanguage, otherwise lang-
    // followed by the number.
    const std::string id = number == kNoLanguage ? "lang-none" : "lang-" + std::to_string(number);
    const std::string label = scenario.LanguageLabel(number);
    nav += "<a href=\"#" + id + "\">" + Html(label) + "</a>";
    // missing collects, for this language only, the prompts its answers lack, for the list at the
    // end of its section.
    std::set<std::string> missing;
    body += "<section id=\"" + id + "\">\n<h2>" + Html(label) + "</h2>\n";

    const tLanguageUsage usage = CollectUsage(scenario, number);
    body +=
        "<h3>Events</h3>\n<table "
        "class=\"events\"><tr><th>event</th><th>line</th><th>phrase</th><th>message</th></tr>\n";
    for (const tEventUsage& event : usage.events) {
      // The phrase is expanded with the given parameters, such as N=2 for a NUMBER(AMOUNT,%N)
      // phrase, and that composed answer is what the row shows and plays.
      const std::string composed = scenario.Engine().ExpandPhrase(event.offset, event.phrase, parameters);
      // The event's section and line become a line of the scenario file, which both the line
      // column and the findings lookup use.
      const tLinePlace place = scenario.PlaceOf(static_cast<std::size_t>(event.place.section), event.place.line);
      body += "<tr><td>" + Html(EventLabel(event)) + "</td><td>" + std::to_string(place.line) + "</td><td><code>" +
              Html(event.phrase) + "</code>";
      // Only findings in the scenario file itself on that line are shown here; every finding,
      // whatever its file, appears again in the lint list.
      const auto at = findingsAt.find({scenario.Path(), place.line});
      if (at != findingsAt.end()) {
        for (const tDiagnostic* d : at->second) body += FindingHtml(*d);
      }
      body += "</td><td>" + page.Answer(composed, missing) + "</td></tr>\n";
    }
    body += "</table>\n";

    for (const tGrammarReview& review : grammar) {
      // grammar holds the reviews of every language, so each section takes only its own.
      if (review.language != number) continue;
      if (!review.plural.empty()) {
        body += "<h3>Plural rule</h3>\n<table><tr><th>form</th><th>rule</th><th>counts</th></tr>\n";
        for (const tPluralLine& line : review.plural) {
          body += "<tr><td>" + Html(line.form) + "</td><td>" + Html(line.condition) + "</td><td>" + Html(line.counts) +
                  "</td></tr>\n";
        }
        body += "</table>\n";
      }
      if (!review.columns.empty()) {
        body += "<h3>Numbers, money and durations</h3>\n<table><tr><th>value</th>";
        for (const tGrammarColumn& column : review.columns) {
          body += "<th>" + Html(column.label);
          // A column that only DATE uses shows its low-to-high range under its label.
          if (column.dateOnly) {
            body += "<br><span class=\"ident\">only DATE uses it: " + std::to_string(column.low) + " to " +
                    std::to_string(column.high) + "</span>";
          }
          body += "</th>";
        }
        body += "</tr>\n";
        // values and cells are parallel: row v shows review.values[v] with one cell per column.
        for (std::size_t v = 0; v < review.values.size(); ++v) {
          body += "<tr><th>" + Html(review.values[v]) + "</th>";
          for (const tGrammarCell& cell : review.cells[v]) {
            // A cell that is not shown still gets an empty td, so later cells stay under their
            // columns.
            body += "<td>" + (cell.shown ? page.Answer(cell.result, missing) : std::string()) + "</td>";
          }
          body += "</tr>\n";
        }
        body += "</table>\n";
      }
      if (!review.dateColumns.empty()) {
        body += "<h3>Dates and times</h3>\n<table><tr><th>instant</th>";
        for (const tDateColumn& column : review.dateColumns) body += "<th>" + Html(column.label) + "</th>";
        body += "</tr>\n";
        // dates and dateCells are parallel in the same way, and every date cell is answered.
        for (std::size_t d = 0; d < review.dates.size(); ++d) {
          body += "<tr><th>" + Html(review.dates[d].label) + "</th>";
          for (const tGrammarCell& cell : review.dateCells[d])
            body += "<td>" + page.Answer(cell.result, missing) + "</td>";
          body += "</tr>\n";
        }
        body += "</table>\n";
      }
    }
    // Each absent identifier is listed with its catalogue words when it has any, so the words to
    // be recorded stand beside it.
    if (!missing.empty()) {
      body += "<h3>Prompts without a recording</h3>\n<p class=\"missing\">" + std::to_string(missing.size()) +
              " prompts of " + Html(label) + " have no recording in " + Html(options.promptsDir) + ": ";
      bool first = true;
      for (const std::string& ident : missing) {
        const std::string* words = catalogue.WordsOf(ident);
        body += std::string(first ? "" : ", ") + Html(ident) + (words != nullptr ? " (" + Html(*words) + ")" : "");
        first = false;
      }
      body += "</p>\n";
    }
    body += "</section>\n";
  }

  // The summary line heads the lint section whether or not there are findings.
  std::string lint =
      "<h2 id=\"lint\">Lint</h2>\n<p>" + Html(FormatLintSummary(scenario.Path(), counts, findings)) + "</p>\n";
  if (!findings.empty()) {
    lint += "<table><tr><th>finding</th><th>the line</th></tr>\n";
    // Each finding sits beside the text of the line it names, read through sources so each file is
    // read once.
    for (const tDiagnostic& d : findings) {
      lint +=
          "<tr><td>" + FindingHtml(d) + "</td><td><code>" + Html(sources.Line(d.file, d.line)) + "</code></td></tr>\n";
    }
    lint += "</table>\n";
  }

  std::string parameterText;
  for (const std::string& parameter : options.parameters) {
    parameterText += (parameterText.empty() ? "" : ", ") + parameter;
  }
  // The title holds only the file name; the heading gives the full path.
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Review of " +
                     Html(os::FileNameOf(scenario.Path())) + "</title>\n<style>" + kStyle +
                     "</style>\n</head>\n<body>\n";
  html += "<h1>Review of " + Html(scenario.Path()) + "</h1>\n<p>Catalogue " + Html(catalogue.Path()) +
          ", recordings from " + Html(options.promptsDir) + ". Events composed with " +
          (parameterText.empty() ? std::string("no parameters") : Html(parameterText)) + ".</p>\n";
  // These counts are taken from clips after every section is built; the audio-check span is
  // replaced by the script's result when its check ends.
  html += "<p>" + std::to_string(clips.Written()) + " recordings joined; " + std::to_string(clips.Missing()) +
          " prompts have no recording. <span id=\"audio-check\">Checking the recordings&hellip;</span></p>\n";
  // One shared audio element plays every button; with preload none nothing loads until a click
  // sets its src.
  html += "<audio id=\"player\" preload=\"none\"></audio>\n<nav>" + nav + "<a href=\"#lint\">Lint</a></nav>\n";
  // The script comes last, after the buttons and the audio-check span it looks up.
  html += body + lint + "<script>" + kScript + "</script>\n</body>\n</html>\n";
  // The counts are copied only now because clips gains files until the last section is built.
  result.recordings = clips.Written();
  result.missingPrompts = clips.Missing();

  // Binary mode writes the page's bytes with no newline translation, and trunc replaces any
  // earlier page.
  std::ofstream file(result.page, std::ios::binary | std::ios::trunc);
  if (!file || !file.write(html.data(), static_cast<std::streamsize>(html.size()))) {
    error = "cannot write " + result.page;
    return false;
  }
  return true;
}

}  // namespace kestrova::author

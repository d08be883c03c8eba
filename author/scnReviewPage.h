// kestrova-scn review: a static page for a native speaker to read and hear
// a scenario. Per language: every event with its words and a play button
// for the composed message, the grammar review (numbers in every category
// and form, money, durations, dates) with play buttons, the plural rule
// with its sample counts, and lint's findings beside the lines they
// concern. It writes one HTML file (its style and script inline: no server,
// no network) and the joined WAV files it plays. One thread per tScenario.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scnAuthor.h"

namespace kestrova::author {

struct tReviewPageOptions {
  std::string promptsDir;           // <identifier>.wav recordings
  std::string outDir;               // index.html and audio/
  std::vector<std::string> values;  // for the grammar review
  tItems parameters;                // name=value, for the events
};

struct tReviewPageResult {
  std::string page;                // the HTML file written
  std::size_t recordings = 0;      // joined WAV files written
  std::size_t buttons = 0;         // play buttons
  std::size_t missingPrompts = 0;  // distinct prompts without a recording in promptsDir
  std::size_t findings = 0;        // lint's
};

// False, with a message, only when the output cannot be written; prompts
// missing from the folder, or recordings that cannot be joined, are told on
// the page where they would play.
bool WriteReviewPage(tScenario& scenario, const tCatalogue& catalogue, const tReviewPageOptions& options,
                     tReviewPageResult& result, std::string& error);

}  // namespace kestrova::author

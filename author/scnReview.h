// kestrova-scn table and manifest: what a language's grammar says for a list
// of values (for native speakers to review), and every prompt identifier a
// language can produce (the recording list for a voice studio). Both run
// the engine's own macro handlers. One thread per tScenario.
#pragma once

#include <string>
#include <vector>

#include "scnAuthor.h"

namespace kestrova::author {

// 0-25, 30, 40, 80, 99-102, 111, 121, 200, 201, 1000-1002, 1100, 2000,
// 5000, 11000, 21000, 22000, 80000, 200000, 1000000, 2000000, 2000005,
// 1000000000, 1234567890, 2147483647, -5: every plural form, the words that
// change when more follows, and every group.
std::vector<std::string> DefaultReviewValues();

struct tReviewOptions {
  std::vector<std::string> values;
  bool markdown = false;
  const tCatalogue* catalogue = nullptr;  // words instead of identifiers
};

// For every selectable language: its plural rule when it states one (each
// form with its condition and the counts that take it), then NUMBER in each
// category and form, CURRENCY in each currency code, DURATION in each
// TimeUnits variant, for every value.
std::string ReviewTable(tScenario& scenario, const tReviewOptions& options);

// For every language (and the language-free mode when it has tables):
// "identifier<TAB>number of events<TAB>words" lines, in identifier order.
std::string PromptManifest(tScenario& scenario, const tCatalogue* catalogue);

}  // namespace kestrova::author

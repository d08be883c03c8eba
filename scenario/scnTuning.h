// How much the scenario engine keeps to be fast: the sizes of its indexes
// and of the memos in which it keeps what it has worked out (scnTables.h).
// None of these changes an answer; each trades memory for time, and each
// cap keeps what a request or a scenario can make the engine hold in
// proportion. Constants only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

// Name=value lists shorter than this are scanned; longer ones (scenario
// tables) get a hash index.
inline constexpr std::size_t kIndexedListSize = 8;

// The plural forms of the counts below this are worked out once per rule:
// the counts of groups (below 1000) are asked for with every number.
inline constexpr std::int32_t kPluralFormsKept = 1000;

// The tokens of phrase texts from the tables are read once and kept with the
// load's tables: texts up to this length, up to kMaxKeptPhraseTokens tokens
// for each language whose tables are in use, kKeptPhraseLanguages
// languages' worth at most (a token takes about 100 bytes, so a scenario
// of thousands of languages cannot make the kept tokens outgrow the file
// by far). Longer texts, and any text beyond the cap, are read each time.
inline constexpr std::size_t kMaxKeptPhraseLength = 4096;
inline constexpr std::size_t kMaxKeptPhraseTokens = 65536;
inline constexpr std::size_t kKeptPhraseLanguages = 4;

// Expanded call arguments and call results up to this size keep their
// buffer for the next composition; larger ones are let go.
inline constexpr std::size_t kKeptCallBufferSize = 4096;

// NUMBER keeps the words of 1 to 999 for this many forms per category and
// language: the forms of the tables themselves and a few from callers; more
// are composed each time, so that no request can make the engine grow. A
// load keeps at most kKeptNumberFormsPerLoad of them (an index of 8 KB each
// beside their words, 4 MB in all), however many languages and categories
// requests use: enough for 64 languages using all their forms.
inline constexpr std::size_t kKeptNumberForms = 8;
inline constexpr std::size_t kKeptNumberFormsPerLoad = 512;
// The words of whole groups of a category (billions, millions and
// thousands with their counts) are kept in one buffer of up to this many
// bytes, beside an index of 48 KB; each category's counts as
// kGroupTextsForms kept forms against kKeptNumberFormsPerLoad (about as
// much memory), so that the load's bound stays what it was. Texts that do
// not fit are composed each time.
inline constexpr std::size_t kKeptGroupTextBytes = 256 * 1024;
inline constexpr std::size_t kGroupTextsForms = 8;
// A category with number rules keeps what they said in a tRuleMemo (up to
// about 900 KB: its texts and the index of kRuleMemoBlocks blocks), counted
// as this many kept forms against kKeptNumberFormsPerLoad.
inline constexpr std::size_t kRuleMemoForms = 28;

// What a language keeps besides the load's shared tables: which table each
// base name reads (up to kKeptTableNames names per language), for up to
// kKeptLanguages languages; another language's is found again at each
// request, so that requests over thousands of languages and sections cannot
// make the engine grow.
inline constexpr std::size_t kKeptTableNames = 256;
inline constexpr std::size_t kKeptLanguages = 64;

// The idle worker builds the tables of every language of a load ahead of
// its first request, a slice at a time: a slice looks at up to
// kWarmSectionsPerSlice section names and builds tables of up to
// kWarmLinesPerSlice lines in all (about a tenth of a millisecond), so that
// a task that arrives meanwhile waits no longer than that.
inline constexpr std::size_t kWarmSectionsPerSlice = 2048;
inline constexpr std::size_t kWarmLinesPerSlice = 4096;

// The unit words (CURRENCY's codes, DATE's and DURATION's units) kept per
// table: enough for the time units and a few currencies; the codes come
// from requests, so that no request can make the engine grow.
inline constexpr std::size_t kKeptUnits = 16;

}  // namespace kestrova

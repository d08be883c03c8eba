// kestrova-scn trace --speak: voices just the prompts of one answer with
// espeak-ng, from the catalogue's words, and joins them into one WAV file,
// so that a message can be heard in seconds without a recorded prompt set.
// espeak-ng runs as a program with an argument vector (no shell). Plain
// functions, any thread.
#pragma once

#include <string>
#include <vector>

#include "scnAuthor.h"

namespace kestrova::author {

inline constexpr char kEspeakProgram[] = "espeak-ng";

// The espeak-ng voice of a catalogue line, as examples/speak-prompts.sh
// chooses it: the language of its heading (English en, Russian ru, German
// de, French fr, Spanish es, Polish pl); under any other heading or none,
// ru for words with Cyrillic letters and en for the rest.
std::string EspeakVoiceOf(const tCatalogueEntry& entry);

// Writes `out`: the prompts `idents` voiced one by one by `program`
// (espeak-ng, or a stand-in with its command line) in a temporary folder
// and joined in order. False with a message when an identifier has no
// words in the catalogue, when the program is missing or fails, or when
// the join fails.
bool SpeakPrompts(const tCatalogue& catalogue, const std::vector<std::string>& idents, const std::string& out,
                  std::string& error, const std::string& program = kEspeakProgram);

}  // namespace kestrova::author

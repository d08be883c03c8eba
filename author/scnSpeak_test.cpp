// Tests of trace --speak: the voice each catalogue line is spoken with, the
// answer voiced by espeak-ng and joined, and the failures (no words, no
// espeak-ng, a failing program), through the command entry of the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScnRun.h"
#include "support/TempDir.h"
#include "osProcess.h"
#include "scnCommand.h"
#include "scnSpeak.h"
#include "scnWav.h"

namespace kestrova::author {
namespace {

using testing::TempDir;

const std::string kSourceDir = KESTROVA_SOURCE_DIR;
const std::string kDemo = kSourceDir + "/examples/Common Scenario.snr";
const std::string kDemoCatalogue = kSourceDir + "/examples/prompts.tsv";

using testing::RunResult;
using testing::Scn;

// True when PATH holds the program (with ".exe" on Windows, whose PATH a
// Wine prefix keeps to itself).
bool InPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
#ifdef _WIN32
  const char separator = ';';
  const std::string name = program + ".exe";
#else
  const char separator = ':';
  const std::string& name = program;
#endif
  std::stringstream folders{std::string(path)};
  std::string folder;
  while (std::getline(folders, folder, separator)) {
    std::error_code ignored;
    if (!folder.empty() && std::filesystem::is_regular_file(std::filesystem::path(folder) / name, ignored)) {
      return true;
    }
  }
  return false;
}

tCatalogue LoadCatalogue(const TempDir& dir, const std::string& text) {
  dir.Write("prompts.tsv", text);
  tCatalogue catalogue;
  std::string error;
  EXPECT_TRUE(catalogue.Load(dir.File("prompts.tsv"), error)) << error;
  return catalogue;
}

struct VoiceCase {
  const char* ident;
  const char* voice;
};

// The voice of a line follows the last heading above it, as
// examples/speak-prompts.sh chooses it; other comments change nothing.
TEST(Speak, VoiceOfEachCatalogueLine) {
  const TempDir dir;
  const tCatalogue catalogue = LoadCatalogue(dir,
                                             "# Prompt catalogue \"x\" of a test.\n"
                                             "$0001\tone\n"
                                             "$0002\tодин\n"
                                             "# German (VoiceLanguage=3)\n"
                                             "$0003\teins\n"
                                             "# Bases: English $1000, Russian $3000\n"
                                             "$0004\tzwei\n"
                                             "#Polish\n"
                                             "$0005\tjeden\n"
                                             "# Spanish (VoiceLanguage=5)\r\n"
                                             "$0006\tuno\r\n"
                                             "# No language\n"
                                             "$0007\tдва\n"
                                             "$0008\ttwo\n"
                                             "# Klingon (VoiceLanguage=9)\n"
                                             "$0009\twa'\n"
                                             "#  French   (4)\n"
                                             "$000A\tun\n");
  for (const VoiceCase& c :
       {VoiceCase{"$0001", "en"}, VoiceCase{"$0002", "ru"}, VoiceCase{"$0003", "de"}, VoiceCase{"$0004", "de"},
        VoiceCase{"$0005", "pl"}, VoiceCase{"$0006", "es"}, VoiceCase{"$0007", "ru"}, VoiceCase{"$0008", "en"},
        VoiceCase{"$0009", "en"}, VoiceCase{"$000A", "fr"}}) {
    std::uint32_t number = 0;
    ASSERT_TRUE(PromptNumberOf(c.ident, number));
    ASSERT_EQ(catalogue.Entries().count(number), 1u) << c.ident;
    EXPECT_EQ(EspeakVoiceOf(catalogue.Entries().at(number)), c.voice) << c.ident;
  }
}

// The demo's headings give each language its voice.
TEST(Speak, DemoCatalogueHeadings) {
  tCatalogue catalogue;
  std::string error;
  ASSERT_TRUE(catalogue.Load(kDemoCatalogue, error)) << error;
  for (const VoiceCase& c : {VoiceCase{"$15DE", "en"}, VoiceCase{"$35DE", "ru"}, VoiceCase{"$75DE", "de"},
                             VoiceCase{"$95DE", "fr"}, VoiceCase{"$B5DE", "es"}, VoiceCase{"$D5DE", "pl"}}) {
    std::uint32_t number = 0;
    ASSERT_TRUE(PromptNumberOf(c.ident, number));
    ASSERT_EQ(catalogue.Entries().count(number), 1u) << c.ident;
    EXPECT_EQ(EspeakVoiceOf(catalogue.Entries().at(number)), c.voice) << c.ident;
  }
}

// The samples espeak-ng gives for the words in the voice, voiced here
// directly, for comparison.
std::string Voiced(const TempDir& dir, const std::string& voice, const std::string& words) {
  const std::string file = dir.File("direct.wav");
  const os::ProgramRun run = os::RunProgram({kEspeakProgram, "-v", voice, "-w", file, "--", words});
  EXPECT_TRUE(run.started && run.exitCode == 0) << run.error;
  tWavSound sound;
  std::string error;
  EXPECT_TRUE(ReadWav(file, sound, error)) << error;
  return sound.samples;
}

// A Russian answer is the Russian voice's prompts, one after the other.
TEST(Speak, TraceVoicesTheAnswerInItsLanguage) {
  if (!InPath(kEspeakProgram)) GTEST_SKIP() << "espeak-ng is not installed (apt-get install espeak-ng)";
  const TempDir dir;
  const std::string out = dir.File("answer.wav");
  const RunResult result = Scn({"trace", kDemo, "--lang", "2", "--idents", "7", "--param", "Seconds=3661",
                                "--catalogue", kDemoCatalogue, "--speak", out});
  ASSERT_EQ(result.code, kExitClean) << result.err;
  EXPECT_NE(result.out.find(out + ": 7 prompts voiced by espeak-ng\n"), std::string::npos) << result.out;
  tWavSound sound;
  std::string error;
  ASSERT_TRUE(ReadWav(out, sound, error)) << error;
  EXPECT_EQ(sound.format.channels, 1);
  EXPECT_EQ(sound.format.bitsPerSample, 16);
  // The call lasted one hour, one minute, one second.
  std::string expected;
  for (const char* words : {"продолжительность звонка", "один", "час", "одна", "минута", "одна", "секунда"}) {
    expected += Voiced(dir, "ru", words);
  }
  EXPECT_EQ(sound.samples.size(), expected.size());
  EXPECT_TRUE(sound.samples == expected);
}

// The words reach espeak-ng as one argument: no shell reads them, and words
// that begin with "-" are not taken for its options.
TEST(Speak, WordsAreNeverACommand) {
  if (!InPath(kEspeakProgram)) GTEST_SKIP() << "espeak-ng is not installed (apt-get install espeak-ng)";
  const TempDir dir;
  const std::string marker = dir.File("marker");
  const std::string words = "-q $(touch " + marker + "); touch " + marker + " `touch " + marker + "`";
  const tCatalogue catalogue = LoadCatalogue(dir, "# English\n$0001\t" + words + "\n");
  std::string error;
  ASSERT_TRUE(SpeakPrompts(catalogue, {"$0001"}, dir.File("o.wav"), error)) << error;
  EXPECT_FALSE(std::filesystem::exists(marker));
  tWavSound sound;
  ASSERT_TRUE(ReadWav(dir.File("o.wav"), sound, error)) << error;
  EXPECT_TRUE(sound.samples == Voiced(dir, "en", words));
}

TEST(Speak, MissingProgramSaysSo) {
  const TempDir dir;
  const tCatalogue catalogue = LoadCatalogue(dir, "$0001\tone\n");
  std::string error;
  EXPECT_FALSE(SpeakPrompts(catalogue, {"$0001"}, dir.File("o.wav"), error, "kestrova-no-such-program"));
  EXPECT_EQ(error,
            "kestrova-no-such-program is not installed or not in PATH: it voices the prompts (Debian: apt-get "
            "install espeak-ng)");
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.wav")));
}

#ifndef _WIN32
TEST(Speak, AFailingProgramNamesThePrompt) {
  const TempDir dir;
  const tCatalogue catalogue = LoadCatalogue(dir, "$0001\tone\n");
  std::string error;
  EXPECT_FALSE(SpeakPrompts(catalogue, {"$0001"}, dir.File("o.wav"), error, "false"));
  EXPECT_EQ(error, "false failed on $0001 (\"one\"): exit code 1");
}
#endif

// Nothing is started for an answer with a prompt the catalogue has no
// words for.
TEST(Speak, APromptWithoutWordsIsNamed) {
  const TempDir dir;
  const tCatalogue catalogue = LoadCatalogue(dir, "$0001\tone\n$0002\t \n");
  for (const char* ident : {"$0002", "$0003"}) {
    std::string error;
    EXPECT_FALSE(SpeakPrompts(catalogue, {"$0001", ident}, dir.File("o.wav"), error, "kestrova-no-such-program"));
    EXPECT_EQ(error, std::string("prompt ") + ident + " has no words in the catalogue " + dir.File("prompts.tsv") +
                         ": nothing to speak");
  }
  std::string error;
  EXPECT_FALSE(SpeakPrompts(catalogue, {}, dir.File("o.wav"), error));
  EXPECT_EQ(error, "no prompt identifiers to speak");
}

TEST(Speak, NeedsACatalogue) {
  const TempDir dir;
  const RunResult result = Scn({"trace", kDemo, "--lang", "1", "--idents", "1", "--speak", dir.File("o.wav")});
  EXPECT_EQ(result.code, kExitUsage);
  EXPECT_NE(result.err.find("--speak needs --catalogue FILE"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kestrova::author

// Tests of kestrova-scn review on a small fixture: what the page says
// beside each event (the answer's words, its play button or the prompts
// without a recording, lint's findings), the recordings it joins, and that
// it is valid UTF-8 whatever the scenario's code page. The page in a real
// browser is review-page_test.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScnRun.h"
#include "support/TempDir.h"
#include "scnCommand.h"
#include "scnJson.h"
#include "scnWav.h"

namespace kestrova::author {
namespace {

using testing::TempDir;

using testing::RunResult;
using testing::Scn;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The table row of an event on the page.
std::string RowOf(const std::string& page, const std::string& event) {
  const std::size_t start = page.find("<tr><td>" + event + "</td>");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</tr>", start) - start);
}

// Events 0 and 3 compose the same answer; event 1 calls a macro that does
// not exist and speaks $1065, which has no recording; event 2 holds bytes
// of a single-byte code page (not UTF-8).
const char kScenario[] =
    "[Languages]\n1=English\n"
    "[Numbers(Amount).1]\nBase=$1000\n0=0\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n"
    "[Events.1]\nBase=$1000\n"
    "0=100,NUMBER(AMOUNT,%N)\n"
    "1=101,FOO(1)\n"
    "2=102,\xE9t\xE9\n"
    "3=100,NUMBER(AMOUNT,%N)\n";
const char kCatalogue[] =
    "$1000\tzero\n$1001\tone\n$1002\ttwo\n$1064\t<b>hello</b> & \"you\"\n$1065\tagain\n$1066\tword\n";

// A tenth of a second at 8000 Hz whose bytes name the identifier.
std::string Samples(const std::string& ident) {
  std::string samples;
  for (int i = 0; i < 400; ++i) samples += ident.substr(3, 2) + ident.substr(1, 2);
  return samples;
}

class ReviewPage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("s.snr", kScenario);
    dir_.Write("c.tsv", kCatalogue);
    for (const char* ident : {"$1000", "$1001", "$1002", "$1064", "$1066"}) {
      dir_.Write(std::string("prompts/") + ident + ".wav", WavBytes(tWavFormat{}, Samples(ident)));
    }
  }

  RunResult Review(const std::string& prompts) {
    return Scn({"review", dir_.File("s.snr"), "--catalogue", dir_.File("c.tsv"), "--prompts", prompts, "--out",
                dir_.File("out"), "--values", "1,2", "--param", "N=2"});
  }

  TempDir dir_;
};

TEST_F(ReviewPage, EventsWithTheirWordsButtonsAndFindings) {
  const RunResult result = Review(dir_.File("prompts"));
  ASSERT_EQ(result.code, kExitClean) << result.err;
  EXPECT_NE(result.out.find("index.html: "), std::string::npos) << result.out;
  const std::string page = ReadText(dir_.File("out/index.html"));

  // The answer's words, escaped, and a button that plays its recordings
  // joined in order.
  const std::string first = RowOf(page, "Events 0");
  EXPECT_NE(first.find("&lt;b&gt;hello&lt;/b&gt; &amp; &quot;you&quot; two"), std::string::npos) << first;
  const std::string src = "data-src=\"audio/m0001.wav\"";
  EXPECT_NE(first.find(src), std::string::npos) << first;
  tWavSound joined;
  std::string error;
  ASSERT_TRUE(ReadWav(dir_.File("out/audio/m0001.wav"), joined, error)) << error;
  EXPECT_TRUE(joined.samples == Samples("$1064") + Samples("$1002"));
  EXPECT_NE(first.find("data-seconds=\"0.200\""), std::string::npos) << first;
  // The same answer plays the same file.
  EXPECT_NE(RowOf(page, "Events 3").find(src), std::string::npos);

  // Lint's finding beside its line, and the prompt without a recording.
  const std::string second = RowOf(page, "Events 1");
  EXPECT_NE(second.find("<td>18</td>"), std::string::npos) << second;
  EXPECT_NE(second.find("s.snr:18:7: error: no macro is named FOO"), std::string::npos) << second;
  EXPECT_NE(second.find("again <span class=\"missing\">(no recording of $1065)</span>"), std::string::npos) << second;
  EXPECT_EQ(second.find("data-src"), std::string::npos) << second;
  EXPECT_NE(page.find("1 prompts of English (1) have no recording in"), std::string::npos);
  // The list of findings shows each one's line.
  EXPECT_NE(page.find("no macro is named FOO: the call gives an empty piece</div></td><td><code>1=101,FOO(1)</code>"),
            std::string::npos);

  // The grammar review plays too: NUMBER(AMOUNT) of 2.
  EXPECT_NE(page.find("<tr><th>2</th><td><button class=\"play\""), std::string::npos);
}

// Bytes of a single-byte code page show as their code points: the page is
// valid UTF-8.
TEST_F(ReviewPage, IsValidUtf8) {
  ASSERT_EQ(Review(dir_.File("prompts")).code, kExitClean);
  const std::string page = ReadText(dir_.File("out/index.html"));
  EXPECT_NE(page.find("102,&#xE9;t&#xE9;"), std::string::npos);
  for (std::size_t i = 0; i < page.size();) {
    const auto byte = static_cast<unsigned char>(page[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = cli::Utf8SequenceAt(page, i);
    ASSERT_GT(length, 0u) << "byte " << i;
    i += length;
  }
}

// Without any recordings the page still tells everything else.
TEST_F(ReviewPage, NoRecordingsAtAll) {
  const RunResult result = Review(dir_.File("no-such-folder"));
  ASSERT_EQ(result.code, kExitClean) << result.err;
  const std::string page = ReadText(dir_.File("out/index.html"));
  EXPECT_EQ(page.find("data-src"), std::string::npos);
  EXPECT_NE(RowOf(page, "Events 0").find("(no recording of $1002, $1064)"), std::string::npos);
  EXPECT_NE(result.out.find("0 play buttons, 0 recordings"), std::string::npos) << result.out;
}

// A page written again leaves none of the earlier page's recordings, and
// nothing else of the folder is touched.
TEST_F(ReviewPage, WrittenAgainLeavesNoOldRecordings) {
  dir_.Write("out/audio/m0099.wav", "old");
  dir_.Write("out/audio/mine.wav", "mine");
  dir_.Write("out/audio/m12.txt", "notes");
  ASSERT_EQ(Review(dir_.File("prompts")).code, kExitClean);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out/audio/m0099.wav")));
  EXPECT_EQ(ReadText(dir_.File("out/audio/mine.wav")), "mine");
  EXPECT_EQ(ReadText(dir_.File("out/audio/m12.txt")), "notes");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("out/audio/m0001.wav")));
}

TEST_F(ReviewPage, UsageAndOutputErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"review", dir_.File("s.snr"), "--prompts", "p", "--out", "o"},
        {"review", dir_.File("s.snr"), "--catalogue", dir_.File("c.tsv"), "--out", "o"},
        {"review", dir_.File("s.snr"), "--catalogue", dir_.File("c.tsv"), "--prompts", "p"}}) {
    const RunResult result = Scn(args);
    EXPECT_EQ(result.code, kExitUsage);
    EXPECT_NE(result.err.find("review needs --catalogue FILE, --prompts DIR and --out DIR"), std::string::npos)
        << result.err;
  }
  // A file where the output folder should be.
  dir_.Write("file", "x");
  const RunResult result = Scn({"review", dir_.File("s.snr"), "--catalogue", dir_.File("c.tsv"), "--prompts",
                                dir_.File("prompts"), "--out", dir_.File("file")});
  EXPECT_EQ(result.code, kExitFindings);
  EXPECT_NE(result.err.find("kestrova-scn: cannot make the folder "), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kestrova::author

// Tests of kestrova-host: runs the built program against a copy of the
// library in a directory of its own (with the basic test scenario) and
// checks its output, its warnings and its exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/HostRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using kestrova::testing::HostRun;
using kestrova::testing::ReadWithoutCr;
using kestrova::testing::RunProgram;

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dir_ / fs::path(KESTROVA_PLUGIN_FILE).filename();
    fs::copy_file(KESTROVA_PLUGIN_FILE, library_);
    fs::copy_file(fs::path(KESTROVA_PLUGIN_TESTDATA) / "basic.snr", dir_ / "Common Scenario.snr");
  }

  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  // Runs the host with the arguments (already quoted for the shell).
  HostRun Host(const std::string& arguments, bool withLibrary = true, const fs::path& program = KESTROVA_HOST_FILE) {
    const std::string library = withLibrary ? "--library \"" + library_.string() + "\" " : "";
    return RunProgram(program, library + arguments, dir_);
  }

  kestrova::testing::TempDir temp_{"kestrova-host"};
  const fs::path dir_ = temp_.FsPath();
  fs::path library_;
};

// The options are given without a library, so help and version must not need the plug-in; the case
// "--bogus -h" shows that a help request still wins over an unknown option that comes before it.
TEST_F(HostTest, HelpAndVersion) {
  for (const char* option : {"--help", "-h", "--lang 1 --help", "--bogus -h"}) {
    const HostRun help = Host(option, false);
    EXPECT_EQ(help.exitCode, 0) << option;
    // rfind with start position 0 can only match at the start, so this checks that the output
    // begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: kestrova-host", 0), 0u) << option;
    EXPECT_EQ(help.err, "") << option;
  }
  const HostRun version = Host("--version", false);
  EXPECT_EQ(version.exitCode, 0);
  // KESTROVA_VERSION must be a string literal, since it is joined to the other literals at compile
  // time.
  EXPECT_EQ(version.out, "kestrova-host " KESTROVA_VERSION "\n");
}

struct UsageCase {
  const char* arguments;
  const char* message;  // the first line of standard error, after "kestrova-host: "
};

// gtest calls this to show a failing parameter, so a failure names the command line instead of
// dumping the struct's bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.arguments; }

class HostUsage : public HostTest, public ::testing::WithParamInterface<UsageCase> {};

// Every mistake in the command line is one line and a hint, exit code 2,
// and nothing is sent.
TEST_P(HostUsage, IsOneLineAndAHint) {
  // Host puts a valid --library in front, so each case's arguments follow it.
  const HostRun run = Host(GetParam().arguments);
  // Exit code 2 means a command-line or load mistake; an empty standard output shows that no
  // answer was printed.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string("kestrova-host: ") + GetParam().message + "\nTry 'kestrova-host --help'.\n");
}

// Some cases pin down parsing rules. "--lang=" and "--id=7x" show that an empty or part-numeric
// value is rejected whole. "--id=0x0" shows that hexadecimal is read and only then refused for
// being zero. "--param \" =5\"" shows that a name made of blanks counts as no name. After "--",
// anything that starts with "-" is named as a misplaced option, while a plain word is still a
// stray argument.
INSTANTIATE_TEST_SUITE_P(
    Table, HostUsage,
    ::testing::Values(UsageCase{"--bogus", "unknown option --bogus"}, UsageCase{"-x", "unknown option -x"},
                      UsageCase{"stray", "unexpected argument 'stray' (a request file is given with --file)"},
                      UsageCase{"--idents", "--idents needs a value"}, UsageCase{"--json=yes", "--json takes no value"},
                      UsageCase{"--timeout soon", "--timeout needs a whole number of seconds, not 'soon'"},
                      UsageCase{"--lang Russian", "--lang needs a language number such as 1, not 'Russian'"},
                      UsageCase{"--lang x", "--lang needs a language number such as 1, not 'x'"},
                      UsageCase{"--lang 1.5", "--lang needs a language number such as 1, not '1.5'"},
                      UsageCase{"--lang=", "--lang needs a language number such as 1, not ''"},
                      UsageCase{"--id abc", "--id needs an integer (ScnRequestID), not 'abc'"},
                      UsageCase{"--id=7x", "--id needs an integer (ScnRequestID), not '7x'"},
                      UsageCase{"--id 0", "--id needs a nonzero integer (ScnRequestID), not '0'"},
                      UsageCase{"--id=0x0", "--id needs a nonzero integer (ScnRequestID), not '0x0'"},
                      UsageCase{"--param NoEquals", "--param needs NAME=VALUE with a name, not 'NoEquals'"},
                      UsageCase{"--param =5", "--param needs NAME=VALUE with a name, not '=5'"},
                      UsageCase{"--param \" =5\"", "--param needs NAME=VALUE with a name, not ' =5'"},
                      UsageCase{"--scenario \"\"", "--scenario needs the path of a scenario file"},
                      UsageCase{"--scenario=", "--scenario needs the path of a scenario file"},
                      // "--" ends the options: one given after it is no request file.
                      UsageCase{"-- --lang 2",
                                "option --lang comes after \"--\", which ends the options: give it before \"--\""},
                      UsageCase{"--idents 1 -- -x",
                                "option -x comes after \"--\", which ends the options: give it "
                                "before \"--\""},
                      UsageCase{"-- stray", "unexpected argument 'stray' (a request file is given with --file)"}));

TEST_F(HostTest, LoadErrors) {
  // withLibrary is false so that only this library path, in a folder that does not exist, is
  // given.
  const HostRun missing = Host("--library \"" + (dir_ / "nowhere" / "Kestrova.lib").string() + "\"", false);
  EXPECT_EQ(missing.exitCode, 2);
  // Only this phrase is checked, not the whole line.
  EXPECT_NE(missing.err.find("cannot load the plug-in"), std::string::npos);

  const HostRun noScenario = Host("--scenario \"" + (dir_ / "nowhere.snr").string() + "\"");
  EXPECT_EQ(noScenario.exitCode, 2);
  EXPECT_EQ(noScenario.err,
            "kestrova-host: cannot read the scenario " + (dir_ / "nowhere.snr").string() + ": no such file\n");

  // A name without an extension is read with ".snr", as the plug-in reads
  // its own, and the message names the file tried.
  const HostRun bare = Host("--scenario \"" + (dir_ / "nowhere").string() + "\"");
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.err,
            "kestrova-host: cannot read the scenario " + (dir_ / "nowhere.snr").string() + ": no such file\n");

  // The folder's name ends in ".snr" so that no extension is added and the directory itself is
  // what gets opened.
  fs::create_directory(dir_ / "folder.snr");
  const HostRun folder = Host("--scenario \"" + (dir_ / "folder.snr").string() + "\"");
  EXPECT_EQ(folder.exitCode, 2);
  EXPECT_EQ(folder.err, "kestrova-host: cannot read the scenario " + (dir_ / "folder.snr").string() +
                            ": it is a directory, not a file\n");

  // A folder given as the request file is refused, not read as no requests.
  const HostRun requests = Host("--file \"" + (dir_ / "folder.snr").string() + "\"");
  EXPECT_EQ(requests.exitCode, 2);
  EXPECT_EQ(requests.out, "");
  EXPECT_EQ(requests.err, "kestrova-host: cannot read the request file " + (dir_ / "folder.snr").string() +
                              ": it is a directory, not a file\n");
}

// A host ended by a signal while it runs a --scenario removes its private
// folder first, then ends as the signal asks.
class HostSignals : public HostTest, public ::testing::WithParamInterface<int> {};

// Each signal number from the list below is sent in turn; on POSIX the whole test runs in one
// shell script that the test writes and then starts with std::system.
TEST_P(HostSignals, RemoveThePrivateFolder) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX signals";
#else
  // Work for some seconds: requests of 5000 identifiers each.
  std::string events = "[Events]\n";
  // 5000 lines of eight numbers each, read by 5000 requests that each name the open range "0-",
  // keep the host busy long enough for the signal to arrive during the work.
  for (int i = 0; i < 5000; ++i) events += std::to_string(i) + "=1,2,3,4,5,6,7,8\n";
  const fs::path scenario = Write("busy.snr", events);
  std::string requests;
  for (int i = 1; i <= 5000; ++i) requests += "ScnRequestID=" + std::to_string(i) + "\nVoiceIdents=0-\n\n";
  const fs::path file = Write("busy.txt", requests);
  // The script points TMPDIR here, so the host's private folder is made inside temp, where the
  // test can check afterwards that nothing is left.
  const fs::path temp = dir_ / "tmp";
  fs::create_directory(temp);
  const int signal = GetParam();
  // The shell waits until the library and the scenario are staged, sends the
  // signal and tells how the host ended. Job control stays off, so the host
  // is started with SIGINT at its default, as from a terminal.
  const std::string script = "TMPDIR='" + temp.string() + "' env --default-signal=INT '" +
                             std::string(KESTROVA_HOST_FILE) + "' --library '" + library_.string() + "' --scenario '" +
                             scenario.string() + "' --file '" + file.string() +
                             "' >/dev/null 2>&1 &\n"
                             "pid=$!\n"
                             "i=0\n"
                             "while [ ! -f '" +
                             temp.string() +
                             "'/*/'Common Scenario.snr' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                             "kill -" +
                             std::to_string(signal) +
                             " $pid\n"
                             "wait $pid\n"
                             "echo $? >'" +
                             (dir_ / "status").string() + "'\n";
  // POSIX shells start background commands with SIGINT ignored when job control is off, so env's
  // --default-signal restores it. The loop polls every 0.01 s up to 3000 times, about 30 seconds,
  // for the staged scenario in any subfolder. "wait" then gives the host's status, which the
  // script writes to the file "status".
  Write("signal.sh", script);
  // std::system gives 0 only when sh exits with 0, which follows the script's last command, the
  // echo; the shell's own standard error is discarded.
  ASSERT_EQ(std::system(("sh '" + (dir_ / "signal.sh").string() + "' 2>/dev/null").c_str()), 0);
  // A shell reports a death by signal as 128 plus its number, e.g. 143 for SIGTERM or 130 for
  // SIGINT, so a host that caught the signal and then exited normally would fail here.
  EXPECT_EQ(ReadWithoutCr(dir_ / "status"), std::to_string(128 + signal) + "\n");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path().filename().string());
  // gtest streams the message only when the check fails, so left.front() is reached only when left
  // is not empty.
  EXPECT_TRUE(left.empty()) << left.front();
#endif
}

// SIGINT, SIGHUP, SIGTERM: the same numbers on every POSIX system.
INSTANTIATE_TEST_SUITE_P(Posix, HostSignals, ::testing::Values(2, 1, 15));

// The integers the plug-in reads are accepted in its forms, and options
// take their values after "=" as well as after a blank.
TEST_F(HostTest, OptionValuesInBothForms) {
  const HostRun spaced = Host("--id 5 --lang 1 --idents 0,3 --param Name=Ann");
  // The same request in the joined form; "0x1" shows that the language is read in the plug-in's
  // hexadecimal form too.
  const HostRun joined = Host("--id=5 --lang=0x1 --idents=0,3 --param=Name=Ann");
  EXPECT_EQ(spaced.exitCode, 0) << spaced.err;
  // In language 1, identifiers 0 and 3 give the prompts $0101 and $0104.
  EXPECT_EQ(spaced.out, "ScnRequestID=5\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0101,$0104\n");
  EXPECT_EQ(joined.out, spaced.out);
  EXPECT_EQ(joined.err, "");
}

TEST_F(HostTest, ARequestFromOptionsIsServedAndPrinted) {
  // The quotes keep the blank inside "Ann Lee" as one shell argument. Here the answer for
  // identifier 3 is exactly the Name value, which shows that the value reached the plug-in whole;
  // X=1 leaves the answer unchanged.
  const HostRun run = Host("--id 5 --idents 3 --param \"Name=Ann Lee\" --param X=1");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "ScnRequestID=5\nVoiceStatus=0\nVoiceError=\nVoiceResult=Ann Lee\n");
}

TEST_F(HostTest, RequestsFromAFileAreSentInOrderAndARefusalGivesOne) {
  // Requests are separated by blank lines; the "\r\n" line counts as blank and the CRLF after
  // ScnRequestID=2 is read as a line end. The third request sets its own language inside its
  // block.
  const fs::path file = Write("requests.txt",
                              "ScnRequestID=1\nVoiceIdents=0\n\n\r\n"
                              "ScnRequestID=2\r\nVoiceIdents=5-\n\n"
                              "ScnRequestID=3\nVoiceLanguage=1\nVoiceIdents=1\n");
  const HostRun run = Host("--file \"" + file.string() + "\"");
  // A single refusal among three requests makes the exit code 1, yet request 3 after it is still
  // sent and answered.
  EXPECT_EQ(run.exitCode, 1);
  // Answers come in request order, separated by a blank line, and the refusal's text is the
  // plug-in's own.
  EXPECT_EQ(run.out,
            "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0001\n\n"
            "ScnRequestID=2\nVoiceStatus=1\nVoiceError=Bad Ident list!\nVoiceResult=\n\n"
            "ScnRequestID=3\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0102\n");
}

TEST_F(HostTest, RawRequestsKeepTheirBytes) {
  // A lone CR ends a line for the plug-in, but is kept in the raw request.
  const fs::path file = Write("raw.txt", "ScnRequestID=4\rVoiceIdents=1\n");
  // --raw sends the file's bytes as one request, so the plug-in itself must split the lines at the
  // CR to find ScnRequestID 4 and identifier 1.
  const HostRun run = Host("--raw --file \"" + file.string() + "\"");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "ScnRequestID=4\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0002,$0003\n");
}

TEST_F(HostTest, WordsAndJson) {
  // Lines starting with "#" are skipped; each entry is a prompt, a tab and its word.
  const fs::path words = Write("prompts.tsv", "# catalogue\n$0001\tone\n$0002\ttwo\n");
  const HostRun text = Host("--idents 0-1 --words \"" + words.string() + "\"");
  EXPECT_EQ(text.exitCode, 0) << text.err;
  // Each prompt of the answer is listed indented by two blanks with its word, and "?" marks one,
  // $0003, that the catalogue lacks.
  EXPECT_EQ(text.out,
            "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0001,$0002,$0003\n"
            "  $0001\tone\n  $0002\ttwo\n  $0003\t?\n");

  const HostRun json = Host("--json --idents 0 --words \"" + words.string() + "\"");
  EXPECT_EQ(json.exitCode, 0) << json.err;
  // In JSON the answers form an array of objects; "tag" is the tag the host gave the request, here
  // 1 for the first, and "words" holds prompt and word pairs.
  EXPECT_EQ(json.out,
            "[\n  {\"tag\": 1, \"ScnRequestID\": 1, \"VoiceStatus\": 0, \"VoiceError\": \"\", "
            "\"VoiceResult\": \"$0001\", \"words\": [[\"$0001\", \"one\"]]}\n]\n");
}

struct WarningCase {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* out;  // the answer, as the plug-in gave it
  const char* err;  // what the host adds
};

// Failures name the case by its description instead of by its fields.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class HostWarnings : public HostTest, public ::testing::WithParamInterface<WarningCase> {};

// What an answer cannot tell comes on standard error; the answer stays as
// the plug-in gave it.
TEST_P(HostWarnings, TellWhatTheAnswerCannot) {
  const HostRun run = Host(GetParam().arguments);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
  // Standard output must equal the plug-in's answer exactly; the host's remarks are checked apart
  // on standard error.
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(run.err, GetParam().err);
}

// Each warning names the request's position and its ScnRequestID. A range that runs past the
// section's last line draws no warning. Per-identifier warnings stop after ten: "10-25" covers 16
// identifiers, so 10 are named and the last line sums up "6 more". Warnings alone leave the exit
// code at 0; only a refusal with VoiceStatus=1 makes it 1.
INSTANTIATE_TEST_SUITE_P(
    Table, HostWarnings,
    ::testing::Values(
        WarningCase{"everything composed", "--lang 1 --idents 0-1", 0,
                    "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0101,$0102\n", ""},
        WarningCase{"a range that ends at a missing line", "--lang 1 --idents 0-", 0,
                    "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0101,$0102\n", ""},
        WarningCase{"no such section", "--lang 1 --section Nope", 0,
                    "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=\n",
                    "kestrova-host: request 1 (ScnRequestID=1): section Nope does not exist in language 1 "
                    "(English): every identifier composes nothing\n"},
        WarningCase{"no line for a single identifier", "--id 4 --lang 1 --idents 99", 0,
                    "ScnRequestID=4\nVoiceStatus=0\nVoiceError=\nVoiceResult=\n",
                    "kestrova-host: request 1 (ScnRequestID=4): identifier 99 composes nothing: section Events "
                    "of language 1 (English) has no line for it\n"},
        WarningCase{"a blank line and a missing one in a list", "--lang 1 --idents 0,2,3,9", 0,
                    "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0101,,$0104,\n",
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 2 composes nothing: section Events "
                    "of language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 9 composes nothing: section Events "
                    "of language 1 (English) has no line for it\n"},
        WarningCase{"lines that give no prompt in a range", "--idents 0-", 0,
                    "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0001,$0002,$0003,$0010\n",
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 2 composes nothing: its line in "
                    "section Events of the language-free tables gives no prompt\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 3 composes nothing: its line in "
                    "section Events of the language-free tables gives no prompt\n"},
        WarningCase{"many identifiers without lines", "--lang 1 --idents 10-25", 0,
                    "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=\n",
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 10 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 11 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 12 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 13 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 14 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 15 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 16 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 17 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 18 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): identifier 19 composes nothing: section Events of "
                    "language 1 (English) has no line for it\n"
                    "kestrova-host: request 1 (ScnRequestID=1): and 6 more identifiers compose nothing\n"},
        WarningCase{"another section without a language", "--section Other", 1,
                    "ScnRequestID=1\nVoiceStatus=1\nVoiceError=Error set language!\nVoiceResult=\n",
                    "kestrova-host: request 1 (ScnRequestID=1): without a language only section Events is "
                    "composed, and this request names Other\n"},
        WarningCase{"a language the scenario lacks", "--lang 7", 1,
                    "ScnRequestID=1\nVoiceStatus=1\nVoiceError=Error set language!\nVoiceResult=\n",
                    "kestrova-host: request 1 (ScnRequestID=1): the scenario lists no language 7 in "
                    "[Languages]\n"},
        WarningCase{"a refused request is told by its answer", "--idents 5-", 1,
                    "ScnRequestID=1\nVoiceStatus=1\nVoiceError=Bad Ident list!\nVoiceResult=\n", ""}));

TEST_F(HostTest, AMissingScenarioIsNamed) {
  // This removes the copy SetUp made, so the plug-in finds no scenario beside it.
  fs::remove(dir_ / "Common Scenario.snr");
  const HostRun run = Host("--idents 0");
  // The library loads and answers, so this is a refusal with exit code 1 rather than a load
  // mistake with 2.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "ScnRequestID=1\nVoiceStatus=1\nVoiceError=There is not access to <srn> file!\nVoiceResult=\n");
  EXPECT_EQ(run.err, "kestrova-host: the plug-in has no usable scenario: it reads " +
                         (dir_ / "Common Scenario.snr").string() + ", which does not exist\n");
}

// The library runs against the named scenario from a private folder, which
// is gone when the host ends; --verbose names both.
TEST_F(HostTest, ScenarioOptionStagesAndCleansUp) {
  const fs::path mine = Write("mine.snr", "[Events]\n0=7\n1=8\n");
  const HostRun run = Host("--verbose --idents 0- --scenario \"" + mine.string() + "\"");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0007,$0008\n");

  const std::string libraryLine = "kestrova-host: library ";
  const std::size_t at = run.err.find(libraryLine);
  ASSERT_NE(at, std::string::npos) << run.err;
  const std::size_t end = run.err.find(" (a private copy of " + library_.string() + ")\n", at);
  ASSERT_NE(end, std::string::npos) << run.err;
  // The staged library path is the text between the prefix and " (a private copy of ...)"; its
  // length is end minus the prefix's end.
  const fs::path staged = run.err.substr(at + libraryLine.size(), end - at - libraryLine.size());
  EXPECT_EQ(staged.filename(), library_.filename());
  // Same file name in a different folder: the host ran a copy, not the library SetUp placed in
  // dir_.
  EXPECT_NE(staged.parent_path(), dir_);
  // The scenario is staged beside that copy under the name the plug-in reads, "Common
  // Scenario.snr".
  EXPECT_NE(run.err.find("kestrova-host: scenario " + (staged.parent_path() / "Common Scenario.snr").string() +
                         " (a private copy of " + mine.string() + ")\n"),
            std::string::npos)
      << run.err;
  // The private folder no longer exists once the host has ended.
  EXPECT_FALSE(fs::exists(staged.parent_path())) << staged;
  // The original folder's scenario was not touched.
  EXPECT_EQ(ReadWithoutCr(dir_ / "Common Scenario.snr"),
            ReadWithoutCr(fs::path(KESTROVA_PLUGIN_TESTDATA) / "basic.snr"));

  // Named without its extension, the same file is found.
  const fs::path bare = mine.parent_path() / mine.stem();
  const HostRun byStem = Host("--verbose --idents 0- --scenario \"" + bare.string() + "\"");
  EXPECT_EQ(byStem.exitCode, 0) << byStem.err;
  EXPECT_EQ(byStem.out, run.out);
  // Even when named without its extension, the file is reported by its full name with ".snr".
  EXPECT_NE(byStem.err.find(" (a private copy of " + mine.string() + ")\n"), std::string::npos) << byStem.err;
}

// --verbose tells where the plug-in reads its scenario and writes its log:
// Logs beside the host program, unless the host's INI file names a setting
// for the log-client library.
TEST_F(HostTest, VerboseNamesScenarioAndLogFolder) {
  const fs::path program = dir_ / fs::path(KESTROVA_HOST_FILE).filename();
  // The host is copied into dir_ so that "beside the host program" is dir_ and its INI file can be
  // written there without touching the build folder.
  fs::copy_file(KESTROVA_HOST_FILE, program);
  const std::string module = library_.filename().string();
  // The log folder is printed with a trailing separator, so the expected text needs the platform's
  // separator character.
  const char separator = fs::path::preferred_separator == L'\\' ? '\\' : '/';

  const HostRun plain = Host("--verbose --idents 0", true, program);
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0001\n");
  const std::string logs = (dir_ / "Logs").string() + separator;
  // A prefix check: library, scenario and log folder lines come first and in this order, and the
  // hourly file's path starts with the log folder.
  EXPECT_EQ(plain.err.rfind("kestrova-host: library " + library_.string() + "\n" + "kestrova-host: scenario " +
                                (dir_ / "Common Scenario.snr").string() + "\n" + "kestrova-host: log folder " + logs +
                                " (this hour's file " + logs,
                            0),
            0u)
      << plain.err;
  // The hourly log file's name ends with "_" and the plug-in's module name.
  EXPECT_NE(plain.err.find("_" + module + ".log)\n"), std::string::npos) << plain.err;
  // Without an INI setting the log-client library is not mentioned at all.
  EXPECT_EQ(plain.err.find("log-client"), std::string::npos) << plain.err;
  // The plug-in wrote there.
  EXPECT_TRUE(fs::is_directory(dir_ / "Logs"));

  // The INI file has the program's name with ".ini" in place of its extension, next to the copied
  // program.
  const fs::path ini = fs::path(program).replace_extension(".ini");
  Write(ini.filename().string(), "[Debug]\n" + module + "=settings\n");
  const HostRun client = Host("--verbose --idents 0", true, program);
  EXPECT_NE(client.err.find("kestrova-host: log lines go first to the log-client library"), std::string::npos)
      << client.err;
  // The message names the section, the module's key and the INI file that sets it.
  EXPECT_NE(client.err.find("[Debug] " + module + "= in " + ini.string()), std::string::npos) << client.err;
}

// The request file of the examples runs against the demo scenario without
// a refusal or a warning.
TEST_F(HostTest, ExampleRequestFileIsServedCleanly) {
  const std::string examples = std::string(KESTROVA_SOURCE_DIR) + "/examples/";
  const HostRun run =
      Host("--scenario \"" + examples + "Common Scenario.snr\" --file \"" + examples + "requests.txt\"");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Searching again from at + 1 counts each "VoiceStatus=0" answer once.
  std::size_t answers = 0;
  for (std::size_t at = run.out.find("VoiceStatus=0\n"); at != std::string::npos;
       at = run.out.find("VoiceStatus=0\n", at + 1)) {
    ++answers;
  }
  // The examples' request file holds requests that must all be served, five answers in all.
  EXPECT_EQ(answers, 5u) << run.out;
  // No answer is empty, so every request composed at least one prompt.
  EXPECT_EQ(run.out.find("VoiceResult=\n"), std::string::npos) << run.out;
}

}  // namespace

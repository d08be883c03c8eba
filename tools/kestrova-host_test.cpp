// Tests of kestrova-host: runs the built program against a copy of the
// library in a directory of its own (with the basic test scenario) and
// checks its output and exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One run of the host: its exit code and the captured standard output and error; exitCode stays -1
// until Host fills it.
struct HostRun {
  int exitCode = -1;
  std::string out, err;
};

// Reads the file as bytes and drops each CR that directly precedes an LF, so "a\r\nb" becomes
// "a\nb" and the expected strings can use plain "\n" on every platform.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  // Windows programs write CR LF to their standard output.
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone CR, or a CR at the very end of the text, is kept; only the CR of a CR LF pair is
    // skipped.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

class HostTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory named from two random numbers, so tests never share files.
  // The plug-in library is copied in under its own file name, and the basic scenario is placed
  // beside it as "Common Scenario.snr".
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("kestrova-host-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
    library_ = dir_ / fs::path(KESTROVA_PLUGIN_FILE).filename();
    fs::copy_file(KESTROVA_PLUGIN_FILE, library_);
    fs::copy_file(fs::path(KESTROVA_PLUGIN_TESTDATA) / "basic.snr", dir_ / "Common Scenario.snr");
  }

  // The error_code overload of remove_all keeps a failed cleanup from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Written in binary mode so the CR and LF bytes reach the file exactly as given, which the CR LF
  // and raw-request tests rely on.
  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  // Runs the host with the arguments (already quoted for the shell).
  HostRun Host(const std::string& arguments, bool withLibrary = true) {
    // Both streams are redirected into files in the test directory and read back after the run,
    // because std::system returns only a status.
    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    std::string command = "\"" + std::string(KESTROVA_HOST_FILE) + "\" ";
    // withLibrary is false for tests that must run without the copied library or that pass their
    // own --library.
    if (withLibrary) command += "--library \"" + library_.string() + "\" ";
    command += arguments + " >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
#if defined(_WIN32)
    // cmd.exe drops the outer pair of quotes of a command line.
    command = "\"" + command + "\"";
#endif
    HostRun run;
    const int status = std::system(command.c_str());
#if defined(_WIN32)
    // On Windows std::system returns the program's exit code itself.
    run.exitCode = status;
#else
    // Elsewhere the exit code sits in bits 8 to 15 of the wait status: a status of 512 gives 2.
    run.exitCode = (status >> 8) & 0xFF;  // the shell's wait status
#endif
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  fs::path dir_;
  fs::path library_;
};

TEST_F(HostTest, HelpAndUsageErrors) {
  const HostRun help = Host("--help", false);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: kestrova-host"), std::string::npos);

  // An unknown option is a usage error, with exit code 2 and the option named on standard error.
  const HostRun unknown = Host("--bogus", false);
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown option '--bogus'"), std::string::npos);

  // Malformed option values are usage errors too: a timeout that is not a number, a parameter
  // without '=', and --idents with no value.
  EXPECT_EQ(Host("--timeout soon", false).exitCode, 2);
  EXPECT_EQ(Host("--param NoEquals", false).exitCode, 2);
  EXPECT_EQ(Host("--idents", false).exitCode, 2);

  // A library path that cannot be loaded also gives exit code 2.
  const HostRun missing = Host("--library \"" + (dir_ / "nowhere" / "Kestrova.lib").string() + "\"", false);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot load the plug-in"), std::string::npos);
}

TEST_F(HostTest, ARequestFromOptionsIsServedAndPrinted) {
  // The quoted parameter reaches the host as one argument, space included, and comes back as the
  // result.
  const HostRun run = Host("--id 5 --idents 3 --param \"Name=Ann Lee\" --param X=1");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "ScnRequestID=5\nVoiceStatus=0\nVoiceError=\nVoiceResult=Ann Lee\n");
}

TEST_F(HostTest, RequestsFromAFileAreSentInOrderAndARefusalGivesOne) {
  // Blank lines, including a CR LF one, separate the requests; the second request has a bad ident
  // list.
  const fs::path file = Write("requests.txt",
                              "ScnRequestID=1\nVoiceIdents=0\n\n\r\n"
                              "ScnRequestID=2\r\nVoiceIdents=5-\n\n"
                              "ScnRequestID=3\nVoiceLanguage=1\nVoiceIdents=1\n");
  const HostRun run = Host("--file \"" + file.string() + "\"");
  // One refused request makes the exit code 1, yet the third request is still sent and printed;
  // answers are separated by a blank line.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out,
            "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0001\n\n"
            "ScnRequestID=2\nVoiceStatus=1\nVoiceError=Bad Ident list!\nVoiceResult=\n\n"
            "ScnRequestID=3\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0102\n");
}

TEST_F(HostTest, RawRequestsKeepTheirBytes) {
  // A lone CR ends a line for the plug-in, but is kept in the raw request.
  const fs::path file = Write("raw.txt", "ScnRequestID=4\rVoiceIdents=1\n");
  // --raw sends the file's bytes unchanged, so the lone CR still ends the first line for the
  // plug-in.
  const HostRun run = Host("--raw --file \"" + file.string() + "\"");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "ScnRequestID=4\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0002,$0003\n");
}

TEST_F(HostTest, WordsAndJson) {
  // The "#" line is a comment; each entry is an identifier, a tab and its words.
  const fs::path words = Write("prompts.tsv", "# catalogue\n$0001\tone\n$0002\ttwo\n");
  const HostRun text = Host("--idents 0-1 --words \"" + words.string() + "\"");
  EXPECT_EQ(text.exitCode, 0) << text.err;
  // An identifier that is missing from the word list is printed with "?".
  EXPECT_EQ(text.out,
            "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\nVoiceResult=$0001,$0002,$0003\n"
            "  $0001\tone\n  $0002\ttwo\n  $0003\t?\n");

  const HostRun json = Host("--json --idents 0 --words \"" + words.string() + "\"");
  EXPECT_EQ(json.exitCode, 0) << json.err;
  // The JSON form adds a tag per request and lists the words as [identifier, words] pairs.
  EXPECT_EQ(json.out,
            "[\n  {\"tag\": 1, \"ScnRequestID\": 1, \"VoiceStatus\": 0, \"VoiceError\": \"\", "
            "\"VoiceResult\": \"$0001\", \"words\": [[\"$0001\", \"one\"]]}\n]\n");
}

}  // namespace

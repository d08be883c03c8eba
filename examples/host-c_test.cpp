// Runs the C example host (examples/host.c) against a copy of the library
// beside the demo scenario: the whole sequence a host goes through, load,
// Init, Command, the answer on the worker thread, Finalize, unload, must
// work as the README shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct HostRun {
  int exitCode = -1;
  std::string out, err;
};

// The file's text with CR LF read as LF (Windows programs write CR LF).
std::string ReadPlain(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  std::string text = content.str(), plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

class HostC : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("kestrova-host-c-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
    library_ = dir_ / fs::path(KESTROVA_PLUGIN_FILE).filename();
    fs::copy_file(KESTROVA_PLUGIN_FILE, library_);
    fs::copy_file(KESTROVA_DEMO_SCENARIO, dir_ / "Common Scenario.snr");
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the host with the arguments (already quoted for the shell).
  HostRun Host(const std::string& arguments) {
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    std::string command =
        "\"" KESTROVA_HOST_C_FILE "\" " + arguments + " >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
    HostRun run;
#if defined(_WIN32)
    // cmd.exe drops the outer pair of quotes of a command line; a busy Wine
    // now and then fails to start it at all (-1), and the host never ran.
    command = "\"" + command + "\"";
    int status = std::system(command.c_str());
    for (int attempt = 1; attempt < 5 && status == -1; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
      status = std::system(command.c_str());
    }
    run.exitCode = status;
#else
    run.exitCode = (std::system(command.c_str()) >> 8) & 0xFF;
#endif
    run.out = ReadPlain(out);
    run.err = ReadPlain(err);
    return run;
  }

  std::string Library() const { return "\"" + library_.string() + "\""; }

  fs::path dir_;
  fs::path library_;
};

TEST_F(HostC, SpeaksTheDefaultRequestLikeTheReadmeShows) {
  const HostRun run = Host(Library());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "ScnRequestID=1\nVoiceStatus=0\nVoiceError=\n"
            "VoiceResult=$15DC,$15ED,$15DD,$15DE,$1014,$1001,$14B1,$1005,$14B3\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(HostC, PassesItsOwnRequestAndReportsARefusal) {
  const HostRun served = Host(Library() + " \"ScnRequestID=42|VoiceLanguage=2|VoiceIdents=0\"");
  EXPECT_EQ(served.exitCode, 0) << served.err;
  EXPECT_EQ(served.out.rfind("ScnRequestID=42\nVoiceStatus=0\nVoiceError=\nVoiceResult=$", 0), 0u) << served.out;

  // A malformed identifier list: the plug-in answers with status 1 and says why.
  const HostRun refused = Host(Library() + " \"ScnRequestID=43|VoiceLanguage=1|VoiceIdents=1,x\"");
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_EQ(refused.out, "ScnRequestID=43\nVoiceStatus=1\nVoiceError=Bad Ident list!\nVoiceResult=\n");
}

TEST_F(HostC, SaysWhenTheLibraryCannotBeUsed) {
  const HostRun missing = Host("\"" + (dir_ / "no-such-library").string() + "\"");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("cannot load ", 0), 0u) << missing.err;

  const HostRun usage = Host("");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("usage: "), std::string::npos) << usage.err;
}

}  // namespace

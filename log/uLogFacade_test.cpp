// Tests of the plug-in's log set-up and LogMessage. The host executable of a
// test program is the program itself and so is its own module: the log goes
// to Logs/ beside this program and the settings come from its INI file.
// Both are removed again; other programs' files in Logs/ are left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "scnPlugins.h"
#include "uLog.h"
#include "os_testing.h"
#include "support/LogFixtures.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

std::string HostDirectory() { return os::DirectoryOf(os::ExecutablePath()); }
std::string IniFile() { return LogSettingsFileName(os::ExecutablePath()); }
std::string OwnName() { return os::FileNameOf(os::ExecutablePath()); }

std::string DayDirectory(const os::LocalTime& t) {
  std::ostringstream day;
  day << HostDirectory() << "Logs" << os::PathSeparator() << FormatLogFileName("YYYY\"_\"MM\"_\"DD", t);
  return day.str();
}

std::string HourFile(const os::LocalTime& t) {
  return DayDirectory(t) + os::PathSeparator() + FormatLogFileName("HH", t) + "_" + OwnName() + ".log";
}

void WriteIni(const std::string& key, const std::string& value) {
  std::ofstream out(IniFile(), std::ios::binary | std::ios::trunc);
  out << "[Other]\r\n" << key << "=wrong\r\n[Debug]\r\n" << key << " = " << value << " \r\n";
}

// Starts and ends without a log, without this program's INI file and
// without its hourly files.
class FacadeTest : public ::testing::Test {
 protected:
  FacadeTest() {
    ClosePluginLog();
    RemoveOwnFiles();
  }
  ~FacadeTest() override {
    ClosePluginLog();
    RemoveOwnFiles();
  }

  // The file of the hour in which the test wrote (the hour may turn while
  // it runs, so both hours are looked at).
  std::string WrittenHourFile() const {
    const std::string later = HourFile(os::Now());
    return os::FileExists(later) ? later : HourFile(start_);
  }

  void RemoveOwnFiles() {
    std::error_code ec;
    fs::remove(IniFile(), ec);
    for (const os::LocalTime& t : {start_, os::Now()}) {
      fs::remove(HourFile(t), ec);
      // Only when empty: other programs may log there too.
      fs::remove(DayDirectory(t), ec);
    }
    fs::remove(HostDirectory() + "Logs", ec);
  }

  os::LocalTime start_ = os::Now();
  TempDir temp_;
};

TEST_F(FacadeTest, NoLogBeforeOpenAndAfterClose) {
  EXPECT_EQ(CurrentPluginLog(), nullptr);
  EXPECT_FALSE(LogMessage("before"));
  OpenPluginLog();
  ASSERT_NE(CurrentPluginLog(), nullptr);
  // Opening creates nothing; the first line does.
  EXPECT_FALSE(os::DirectoryExists(DayDirectory(os::Now())));
  ClosePluginLog();
  EXPECT_EQ(CurrentPluginLog(), nullptr);
  EXPECT_FALSE(LogMessage("after"));
}

TEST_F(FacadeTest, FailureWhileWritingMakesLogMessageFalse) {
  // A file name without a directory makes the hourly log raise a failure.
  InstallPluginLog(std::make_shared<tUniLog>("\"app.log\"", ""));
  EXPECT_FALSE(LogMessage("lost"));
  ClosePluginLog();
  EXPECT_EQ(CurrentPluginLog(), nullptr);
}

TEST_F(FacadeTest, WithoutIniTheFirstLineCreatesLogsDayDirectoryAndHourFile) {
  OpenPluginLog();
  ASSERT_NE(CurrentPluginLog(), nullptr);
  EXPECT_FALSE(CurrentPluginLog()->Forwarding());
  EXPECT_EQ(HostExeName, OwnName());
  EXPECT_EQ(ModuleFileName, OwnName());
  EXPECT_TRUE(LogMessage("Initialize Voice Plugin - OK"));
  const std::string text = ReadFile(WrittenHourFile());
  EXPECT_TRUE(std::regex_match(text, std::regex("\\d\\d.\\d\\d.\\d\\d\\.\\d\\d\\d Initialize Voice Plugin - OK\r\n")))
      << text;
}

TEST_F(FacadeTest, SettingsForThisModuleGoToTheLogClient) {
  const std::string record = temp_.File("record.txt");
  const std::string settings = "record=" + record + ";accept=1";
  WriteIni(OwnName(), settings);
  OpenPluginLog();
  ASSERT_NE(CurrentPluginLog(), nullptr);
  EXPECT_TRUE(CurrentPluginLog()->Forwarding());
  EXPECT_TRUE(LogMessage("Voice processor: STARTED"));
  ClosePluginLog();

  EXPECT_FALSE(os::FileExists(WrittenHourFile()));
  const std::string expected = "Initialize\t" + settings + "\t500\n";
  const std::string text = ReadFile(record);
  ASSERT_EQ(text.substr(0, expected.size()), expected);
  const std::string middle = "\t" + OwnName() + "\t" + OwnName() + "\t\tVoice processor: STARTED\n";
  EXPECT_NE(text.find(middle), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 9), "Finalize\n");
}

TEST_F(FacadeTest, SettingsForAnotherModuleHaveNoEffect) {
  const std::string record = temp_.File("record.txt");
  WriteIni("Other" + OwnName(), "record=" + record + ";accept=1");
  OpenPluginLog();
  ASSERT_NE(CurrentPluginLog(), nullptr);
  EXPECT_FALSE(CurrentPluginLog()->Forwarding());
  EXPECT_EQ(ReadLogSettings(), "");
  EXPECT_TRUE(LogMessage("to the file"));
  ClosePluginLog();
  EXPECT_FALSE(os::FileExists(record));
  EXPECT_NE(ReadFile(WrittenHourFile()).find("to the file\r\n"), std::string::npos);
}

TEST_F(FacadeTest, SecondOpenReadsNothingAgain) {
  const std::string first = temp_.File("first.txt");
  const std::string second = temp_.File("second.txt");
  WriteIni(OwnName(), "record=" + first + ";accept=1");
  OpenPluginLog();
  tUniLog* const log = CurrentPluginLog().get();
  WriteIni(OwnName(), "record=" + second + ";accept=1");
  OpenPluginLog();
  EXPECT_EQ(CurrentPluginLog().get(), log);
  ClosePluginLog();
  EXPECT_FALSE(os::FileExists(second));
  EXPECT_EQ(ReadFile(first), "Initialize\trecord=" + first + ";accept=1\t500\nFinalize\n");

  // After a close, the next open reads the settings again.
  OpenPluginLog();
  ClosePluginLog();
  EXPECT_EQ(ReadFile(second), "Initialize\trecord=" + second + ";accept=1\t500\nFinalize\n");
}

TEST_F(FacadeTest, LineThatCannotBeWrittenStillCountsAsLogged) {
  OpenPluginLog();
  ASSERT_TRUE(LogMessage("kept"));
  const std::string file = WrittenHourFile();
  {
    os::FileWriteHold hold(file);
    ASSERT_TRUE(hold.Held());
    EXPECT_TRUE(LogMessage("lost"));
  }
  EXPECT_EQ(ReadFile(file).find("lost"), std::string::npos);
}

#if !defined(_WIN32)
// A log client whose entries raise C++ failures (they reach the plug-in only
// where both share one C++ runtime; the DLL links its own). Opening,
// writing and closing the log let none of them out: the host goes on, and
// a line the client failed to take goes to the hourly file.
TEST_F(FacadeTest, ALogClientThatRaisesFromItsEntriesNeverEndsTheHost) {
  struct Case {
    const char* throwing;
    bool inFile;     // the line went to the hourly file
    bool finalized;  // DLL_Finalize was called (and raised, where asked to)
  };
  const Case cases[] = {
      {"finalize", false, true},
      // A line whose forwarding raises is taken as refused.
      {"message", true, true},
      {"message,finalize", true, true},
      // A failing start lets the client go (unloaded without being
      // finalised); the log writes its own files.
      {"init", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.throwing);
    const std::string record = temp_.File(std::string("record-") + c.throwing + ".txt");
    const std::string line = std::string("Voice processor: STARTED ") + c.throwing;
    WriteIni(OwnName(), "record=" + record + ";accept=1;throw=" + c.throwing);
    OpenPluginLog();
    EXPECT_NE(CurrentPluginLog(), nullptr);
    EXPECT_TRUE(LogMessage(line));
    EXPECT_EQ(ReadFile(WrittenHourFile()).find(line) != std::string::npos, c.inFile);
    ClosePluginLog();  // ends the test program when DLL_Finalize's failure escapes
    EXPECT_EQ(CurrentPluginLog(), nullptr);
    const std::string text = ReadFile(record);
    EXPECT_EQ(text.rfind("Initialize\t", 0), 0u) << text;
    EXPECT_EQ(text.find("Finalize\n") != std::string::npos, c.finalized) << text;
  }
}
#endif

}  // namespace
}  // namespace kestrova

// Tests of the hourly log's forwarding to the log-client library, with the
// test stand-ins built beside this program (Scrivant, and partial/Scrivant
// without DLL_Finalize).
#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "scnPlugins.h"
#include "uLog.h"
#include "support/LogFixtures.h"

namespace kestrova {
namespace {

using testing::At;
using testing::FixedClock;
using testing::P;
using testing::ReadFile;

// A line of the hourly file written at 09:00:00.000.
std::string AtNine(const std::string& message) {
  // The separator comes from os::TimeSeparator, the regional setting, so the expected line is
  // built the same way the log builds its stamp; where there is no such setting it is ":", giving
  // "09:00:00.000 message\r\n".
  const std::string sep = os::TimeSeparator();
  return "09" + sep + "00" + sep + "00.000 " + message + "\r\n";
}
using testing::TempDir;

// DirectoryOf keeps the final delimiter, so the library names below can be appended straight to it
// without adding a separator.
std::string TestDirectory() { return os::DirectoryOf(os::ExecutablePath()); }
std::string CompleteClient() { return TestDirectory() + kLogClientLibraryName; }
// The partial library sits in the "partial" subdirectory under the same file name as the complete
// one, so each is reached by its own full path.
std::string PartialClient() { return TestDirectory() + "partial" + os::PathSeparator() + kLogClientLibraryName; }

// Splits each line of the record file at tab characters and keeps empty fields, so that a row
// compares exactly against a vector of expected fields. For example, "Finalize" gives one field,
// and two adjacent tabs give an empty field between them.
std::vector<std::vector<std::string>> ReadRecord(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      // When no tab is left, substr takes the rest of the line as the last field; otherwise the
      // length is the distance to the tab.
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// Sets the names passed to the library, and puts the old ones back.
class ForwardTest : public ::testing::Test {
 protected:
  // Both names are globals read by the forwarding code. Fixing them here lets the Message rows be
  // checked for "Host.exe" and "Kestrova.dll", and the destructor restores the saved values so
  // that later tests see the originals.
  ForwardTest() : savedHost_(HostExeName), savedModule_(ModuleFileName) {
    HostExeName = "Host.exe";
    ModuleFileName = "Kestrova.dll";
  }
  ~ForwardTest() override {
    HostExeName = savedHost_;
    ModuleFileName = savedModule_;
  }

  // The file pattern is built with "Kestrova.so" while ModuleFileName says "Kestrova.dll", so the
  // file names and the names sent to the library can be told apart in the checks.
  std::string Pattern() const { return BuildLogFileNamePattern(temp_.Dir(), "Kestrova.so"); }
  std::string HourFile(const char* day, const char* hour) const {
    return temp_.Dir() + P("Logs|") + day + os::PathSeparator() + hour + "_Kestrova.so.log";
  }
  // The settings text reaches the library unchanged; it is the second field of the Initialize row.
  // "accept" chooses whether the library takes the lines, and "record" names the file where it
  // writes what it was called with.
  std::string Settings(bool accept) const { return "record=" + Record() + ";accept=" + (accept ? "1" : "0"); }
  std::string Record() const { return temp_.File("record.txt"); }

  TempDir temp_;

 private:
  std::string savedHost_, savedModule_;
};

// Looking up a name that the library does not export gives nullptr, and unloading leaves the
// handle empty. The partial library has the message entry but no finalize entry.
TEST_F(ForwardTest, ClientLibrariesAreFoundByBareNameInTheHostDirectory) {
  os::LibraryHandle complete = LoadLibraryFromHostDir(kLogClientLibraryName);
  ASSERT_TRUE(complete.Loaded());
  EXPECT_NE(GetLibraryProc(complete, kLogInitEntry), nullptr);
  EXPECT_NE(GetLibraryProc(complete, kLogFinalizeEntry), nullptr);
  EXPECT_NE(GetLibraryProc(complete, kLogMessageEntry), nullptr);
  EXPECT_EQ(GetLibraryProc(complete, "DLL_NoSuchEntry"), nullptr);
  UnloadLibrary(complete);
  EXPECT_FALSE(complete.Loaded());

  os::LibraryHandle partial = LoadLibraryFromHostDir(PartialClient());
  ASSERT_TRUE(partial.Loaded());
  EXPECT_EQ(GetLibraryProc(partial, kLogFinalizeEntry), nullptr);
  EXPECT_NE(GetLibraryProc(partial, kLogMessageEntry), nullptr);
}

TEST_F(ForwardTest, EmptySettingsLeaveTheLibraryAlone) {
  {
    // Each log lives in its own block, so it is destroyed, and the library finalized, before the
    // files are read.
    tUniLog log(Pattern(), "", CompleteClient());
    EXPECT_FALSE(log.Forwarding());
    FixedClock clock(At(2024, 5, 17, 9, 0, 0, 0));
    log.SetClock(clock.Function());
    EXPECT_TRUE(log.AddMessage("to the file"));
  }
  EXPECT_EQ(ReadFile(HourFile("2024_05_17", "09")), AtNine("to the file"));
  // No record file means the library was never initialised, although it exists at that path.
  EXPECT_FALSE(os::FileExists(Record()));
}

TEST_F(ForwardTest, MissingLibraryMeansFileLogging) {
  // No library exists at this path inside the empty temporary directory, so loading fails and
  // every line goes to the hourly file.
  tUniLog log(Pattern(), Settings(true), temp_.Dir() + kLogClientLibraryName);
  EXPECT_FALSE(log.Forwarding());
  FixedClock clock(At(2024, 5, 17, 9, 0, 0, 0));
  log.SetClock(clock.Function());
  EXPECT_TRUE(log.AddMessage("to the file"));
  EXPECT_EQ(ReadFile(HourFile("2024_05_17", "09")), AtNine("to the file"));
}

TEST_F(ForwardTest, LibraryThatTakesEveryLineGetsThemAllAndNoFileIsCreated) {
  const std::string settings = Settings(true);
  const os::LocalTime now = At(2024, 5, 17, 9, 15, 2, 123);
  {
    tUniLog log(Pattern(), settings, CompleteClient());
    ASSERT_TRUE(log.Forwarding());
    FixedClock clock(now);
    log.SetClock(clock.Function());
    EXPECT_TRUE(log.AddMessage("stamped"));
    EXPECT_TRUE(log.AddMessage("stamped again"));
  }
  // Only the record: no Logs directory, no file.
  EXPECT_FALSE(os::DirectoryExists(temp_.Dir() + "Logs"));

  // There are four rows: Initialize, one Message per line, and Finalize. A Message row holds the
  // kind, the time as an OLE date, the host name, the module name, an empty field and the text.
  const auto rows = ReadRecord(Record());
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Initialize", settings, "500"}));
  const char* const expected[] = {"stamped", "stamped again"};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& row = rows[i + 1];
    ASSERT_EQ(row.size(), 6U) << i;
    EXPECT_EQ(row[0], "Message");
    EXPECT_NEAR(std::stod(row[1]), OleDateOf(now), 1e-9) << i;
    EXPECT_EQ(row[2], "Host.exe");
    EXPECT_EQ(row[3], "Kestrova.dll");
    EXPECT_EQ(row[4], "");  // the client's sub-log: none
    EXPECT_EQ(row[5], expected[i]);
  }
  EXPECT_EQ(rows[3], (std::vector<std::string>{"Finalize"}));
}

TEST_F(ForwardTest, LineTheLibraryRefusesIsAlsoWrittenToTheFile) {
  {
    // With accept=0 the library refuses each line, so each line is both recorded and written to
    // the hourly file with the clock's stamp.
    tUniLog log(Pattern(), Settings(false), CompleteClient());
    ASSERT_TRUE(log.Forwarding());
    FixedClock clock(At(2024, 5, 17, 9, 15, 2, 123));
    log.SetClock(clock.Function());
    EXPECT_TRUE(log.AddMessage("refused"));
    EXPECT_TRUE(log.AddMessage("refused again"));
  }
  const std::string sep = os::TimeSeparator();
  const std::string stamp = "09" + sep + "15" + sep + "02.123 ";
  EXPECT_EQ(ReadFile(HourFile("2024_05_17", "09")), stamp + "refused\r\n" + stamp + "refused again\r\n");
  const auto rows = ReadRecord(Record());
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[1][5], "refused");
  EXPECT_EQ(rows[2][5], "refused again");
  EXPECT_EQ(rows[3][0], "Finalize");
}

TEST_F(ForwardTest, InitialiseAnsweringFalseStillForwards) {
  // With init=0 the library's initialise entry answers false. Forwarding still goes on, and no
  // hourly file is written because the lines are accepted.
  const std::string settings = Settings(true) + ";init=0";
  {
    tUniLog log(Pattern(), settings, CompleteClient());
    EXPECT_TRUE(log.Forwarding());
    EXPECT_TRUE(log.AddMessage("offered"));
  }
  EXPECT_FALSE(os::DirectoryExists(temp_.Dir() + "Logs"));
  const auto rows = ReadRecord(Record());
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Initialize", settings, "500"}));
  ASSERT_EQ(rows[1].size(), 6U);
  EXPECT_EQ(rows[1][0], "Message");
  EXPECT_EQ(rows[1][5], "offered");
  EXPECT_EQ(rows[2], (std::vector<std::string>{"Finalize"}));
}

TEST_F(ForwardTest, LibraryLackingAnEntryIsNeitherInitialisedNorFinalised) {
  {
    // The partial library lacks the finalize entry, so the log does not forward. The missing
    // record file shows it was not even initialised, and the line goes to the file.
    tUniLog log(Pattern(), Settings(true), PartialClient());
    EXPECT_FALSE(log.Forwarding());
    FixedClock clock(At(2024, 5, 17, 9, 0, 0, 0));
    log.SetClock(clock.Function());
    EXPECT_TRUE(log.AddMessage("to the file"));
  }
  EXPECT_FALSE(os::FileExists(Record()));
  EXPECT_EQ(ReadFile(HourFile("2024_05_17", "09")), AtNine("to the file"));
}

TEST_F(ForwardTest, LinesFromManyThreadsAllReachTheLibrary) {
  constexpr int kThreads = 8;
  constexpr int kLines = 50;
  {
    tUniLog log(Pattern(), Settings(true), CompleteClient());
    ASSERT_TRUE(log.Forwarding());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) log.AddMessage("t" + std::to_string(t) + " n" + std::to_string(i));
      });
    }
    for (std::thread& th : threads) th.join();
  }
  const auto rows = ReadRecord(Record());
  // 8 threads of 50 lines give 400 Message rows plus Initialize and Finalize, 402 in all.
  // Initialize first and Finalize last show that no line came before initialisation or after
  // finalisation.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kThreads * kLines + 2));
  EXPECT_EQ(rows.front()[0], "Initialize");
  EXPECT_EQ(rows.back()[0], "Finalize");
}

}  // namespace
}  // namespace kestrova

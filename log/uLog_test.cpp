// Tests of the file log, the hourly log and the text helpers of the log.
#include "uLog.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "os_testing.h"
#include "uLog_testutil.h"

namespace kestrova {
namespace {

using testing::At;
using testing::FixedClock;
using testing::P;
using testing::ReadFile;
using testing::TempDir;

// ---------------------------------------------------------------- helpers

TEST(LogTimeStamp, FormatsHoursMinutesSecondsAndMilliseconds) {
  struct Case {
    os::LocalTime time;
    const char* separator;
    const char* expected;
  };
  const Case cases[] = {
      {At(2024, 5, 17, 9, 15, 2, 123), ":", "09:15:02.123 "},
      {At(2024, 5, 17, 0, 0, 0, 0), ":", "00:00:00.000 "},
      {At(2024, 5, 17, 23, 59, 59, 999), ":", "23:59:59.999 "},
      {At(2024, 5, 17, 7, 5, 9, 7), ".", "07.05.09.007 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogTimeStamp(c.time, c.separator), c.expected) << c.expected;
  }
}

TEST(LogFileNamePattern, EvaluatesQuotedTextAndDateGroups) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const os::LocalTime time = At(2024, 5, 7, 9, 41, 3, 0);
  const Case cases[] = {
      // The plug-in's pattern as it reads on Windows.
      {"\"C:\\Host\\Logs\\\"YYYY\"_\"MM\"_\"DD\"\\\"HH\"_Kestrova.dll.log\"",
       "C:\\Host\\Logs\\2024_05_07\\09_Kestrova.dll.log"},
      {"\"/opt/host/Logs/\"YYYY\"_\"MM\"_\"DD\"/\"HH\"_Kestrova.so.log\"", "/opt/host/Logs/2024_05_07/09_Kestrova.so.log"},
      // Letters inside quotes are text, whatever they are.
      {"\"Hydra YYYY MM\"", "Hydra YYYY MM"},
      {"'HH'-HH", "HH-09"},
      {"yyyy-mm-dd hh", "2024-05-07 09"},
      {"YY M D H", "24 5 7 9"},
      {"_-./\\:", "_-./\\:"},
      {"\"unclosed YYYY", "unclosed YYYY"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogFileName(c.pattern, time), c.expected) << c.pattern;
  }
}

TEST(LogFileNamePattern, PluginPatternGivesOneFilePerHourInOneDirectoryPerDay) {
  const os::LocalTime time = At(2024, 5, 17, 9, 15, 2, 123);
  if (os::PathSeparator() == '\\') {
    const std::string pattern = BuildLogFileNamePattern("C:\\Host\\", "Kestrova.dll");
    EXPECT_EQ(pattern, "\"C:\\Host\\Logs\\\"YYYY\"_\"MM\"_\"DD\"\\\"HH\"_Kestrova.dll.log\"");
    EXPECT_EQ(FormatLogFileName(pattern, time), "C:\\Host\\Logs\\2024_05_17\\09_Kestrova.dll.log");
  } else {
    const std::string pattern = BuildLogFileNamePattern("/opt/host/", "Kestrova.so");
    EXPECT_EQ(FormatLogFileName(pattern, time), "/opt/host/Logs/2024_05_17/09_Kestrova.so.log");
    // A quote in a directory name must not end the literal text early.
    EXPECT_EQ(FormatLogFileName(BuildLogFileNamePattern("/my \"HH\" dir/", "a\"DD\".so"), time),
              "/my \"HH\" dir/Logs/2024_05_17/09_a\"DD\".so.log");
  }
}

TEST(LogOleDate, CountsDaysSinceThe30thOfDecember1899) {
  struct Case {
    os::LocalTime time;
    double expected;
  };
  const Case cases[] = {
      {At(1899, 12, 30, 0, 0, 0, 0), 0.0},
      {At(1900, 1, 1, 0, 0, 0, 0), 2.0},
      {At(2024, 5, 17, 12, 0, 0, 0), 45429.5},
      {At(2024, 5, 17, 6, 0, 0, 1), 45429.25 + 1.0 / 86400000.0},
      {At(2000, 3, 1, 23, 59, 59, 999), 36586.0 + 86399999.0 / 86400000.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(OleDateOf(c.time), c.expected, 1e-10) << c.expected;
  }
}

TEST(LogSubLogFileName, PutsTheSubLogNameInFrontOfTheFileName) {
  struct Case {
    std::string logFile, subLog, expected;
  };
  std::vector<Case> cases = {
      {P("|Host|Logs|app.log"), "Calls", P("|Host|Logs|Calls_app.log")},
      {P("|log.txt"), "Calls", P("|Calls_log.txt")},
      {"app.log", "Calls", "Calls_app.log"},
      {P("|Host|Logs|app.log"), "", P("|Host|Logs|app.log")},
  };
  if (os::PathSeparator() == '\\') cases.push_back({"D:log.txt", "Calls", "D:Calls_log.txt"});
  for (const Case& c : cases) {
    EXPECT_EQ(SubLogFileName(c.logFile, c.subLog), c.expected) << c.logFile;
  }
}

TEST(LogSettingsFile, ReplacesOrAppendsTheExtension) {
  struct Case {
    std::string executable, expected;
  };
  const Case cases[] = {
      {P("|Host|Host.exe"), P("|Host|Host.ini")},
      {P("|Host|hostd"), P("|Host|hostd.ini")},
      {P("|my.dir|hostd"), P("|my.dir|hostd.ini")},
      {P("|Host|a.b.exe"), P("|Host|a.b.ini")},
      {"Host.exe", "Host.ini"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogSettingsFileName(c.executable), c.expected) << c.executable;
  }
}

TEST(LogDirectories, CreatesTheWholeMissingChain) {
  TempDir temp;
  const std::string deep = temp.Dir() + P("a|b|c|");
  EXPECT_TRUE(ForceLogDirectories(deep));
  EXPECT_TRUE(os::DirectoryExists(temp.Dir() + P("a|b|c")));
  // Present already: nothing to do, still success.
  EXPECT_TRUE(ForceLogDirectories(deep));
  EXPECT_THROW(ForceLogDirectories(""), std::runtime_error);
}

TEST(LogDirectories, FailsWhereAFileStandsInTheWay) {
  TempDir temp;
  ASSERT_TRUE(os::AppendToFile(temp.File("blocker"), "x"));
  EXPECT_FALSE(ForceLogDirectories(temp.Dir() + P("blocker|sub|")));
}

// ---------------------------------------------------------------- tFileLog

// Runs every writer of the log once; true when any of them wrote.
bool AnyWriterWrites(tFileLog& log) {
  const bool results[] = {log.AddMessage("m"), log.AddMessageTo("m", "Calls"), log.AddLine("l"),
                          log.AddLineTo("l", "Calls")};
  bool any = false;
  for (const bool r : results) any = any || r;
  return any;
}

TEST(FileLog, EmptyFileNameWritesNothing) {
  TempDir temp;
  tFileLog log("");
  EXPECT_FALSE(AnyWriterWrites(log));
  EXPECT_EQ(log.GetFileName(), "");
  EXPECT_TRUE(temp.Empty());
}

TEST(FileLog, MissingDirectoryIsNotCreated) {
  TempDir temp;
  tFileLog log(temp.Dir() + P("missing|app.log"));
  EXPECT_FALSE(AnyWriterWrites(log));
  EXPECT_TRUE(temp.Empty());
}

TEST(FileLog, FirstLineCreatesTheFileLaterLinesAppendDeletedFileIsRecreated) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  FixedClock clock(At(2024, 5, 17, 9, 15, 2, 123));
  log.SetClock(clock.Function());
  const std::string sep = os::TimeSeparator();
  const std::string stamp = "09" + sep + "15" + sep + "02.123 ";

  EXPECT_FALSE(os::FileExists(file));
  EXPECT_TRUE(log.AddMessage("first"));
  EXPECT_TRUE(log.AddLine("second"));
  EXPECT_TRUE(log.AddMessage(""));
  EXPECT_EQ(ReadFile(file), stamp + "first\r\nsecond\r\n" + stamp + "\r\n");

  std::filesystem::remove(file);
  EXPECT_TRUE(log.AddLine("again"));
  EXPECT_EQ(ReadFile(file), "again\r\n");
}

TEST(FileLog, MessagesAreWrittenAsTheyAre) {
  TempDir temp;
  tFileLog log(temp.File("app.log"));
  const std::string odd("a\r\nb\nc\0d\xff", 10);
  EXPECT_TRUE(log.AddLine(odd));
  EXPECT_EQ(ReadFile(temp.File("app.log")), odd + "\r\n");
}

TEST(FileLog, LongMessagesAreCutSoThatEveryLineKeepsItsLineEnd) {
  struct Case {
    bool stamped;
    std::size_t messageBytes;
    std::size_t keptBytes;
  };
  const std::size_t stampBytes = FormatLogTimeStamp(os::LocalTime{}, os::TimeSeparator()).size();
  const std::size_t stampedRoom = kMaxLogLineBytes - 2 - stampBytes;
  const Case cases[] = {
      {false, 8189, 8189}, {false, 8190, 8189}, {false, 8191, 8189}, {false, 10000, 8189},
      {false, 0, 0},       {true, stampedRoom, stampedRoom},          {true, stampedRoom + 1, stampedRoom},
      {true, 10000, stampedRoom},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const std::string file = temp.File("app.log");
    tFileLog log(file);
    std::string message;
    for (std::size_t i = 0; i < c.messageBytes; ++i) message += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(c.stamped ? log.AddMessage(message) : log.AddLine(message));
    ASSERT_TRUE(log.AddLine("next"));
    const std::string text = ReadFile(file);
    const std::size_t prefix = c.stamped ? stampBytes : 0;
    ASSERT_EQ(text.size(), prefix + c.keptBytes + 2 + 6) << c.messageBytes;
    EXPECT_EQ(text.substr(prefix, c.keptBytes), message.substr(0, c.keptBytes)) << c.messageBytes;
    EXPECT_EQ(text.substr(prefix + c.keptBytes), "\r\nnext\r\n") << c.messageBytes;
    EXPECT_LE(prefix + c.keptBytes + 2, kMaxLogLineBytes);
  }
}

// A disk that fills up (here the process's file size limit) cuts a line
// short: the writer takes the part back and says the line was lost, and
// the next line that fits starts a line of its own.
TEST(FileLog, AFullDiskLosesWholeLinesAndNeverGluesTwoTogether) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  const std::string long1(150, 'a');
  {
    os::FileSizeLimit limit(200);
    if (!limit.Valid()) GTEST_SKIP() << "no file size limit on this system";
    EXPECT_TRUE(log.AddLine(long1));           // 152 bytes
    EXPECT_FALSE(log.AddLine(long1));          // would end at 304
    EXPECT_TRUE(log.AddLine("short"));         // 159
    EXPECT_FALSE(log.AddLine(std::string(60, 'b')));
  }
  EXPECT_TRUE(log.AddLine("after"));
  EXPECT_EQ(ReadFile(file), long1 + "\r\nshort\r\nafter\r\n");
}

TEST(FileLog, SubLogWritersChooseTheirFile) {
  TempDir temp;
  tFileLog log(temp.File("app.log"));
  EXPECT_TRUE(log.AddLineTo("to calls", "Calls"));
  EXPECT_TRUE(log.AddMessageTo("to calls, stamped", "Calls"));
  EXPECT_TRUE(log.AddLineTo("to the log", ""));
  EXPECT_TRUE(log.AddMessageTo("to the log, stamped", ""));
  const std::string calls = ReadFile(temp.File("Calls_app.log"));
  const std::string own = ReadFile(temp.File("app.log"));
  EXPECT_EQ(calls.substr(0, 10), "to calls\r\n");
  EXPECT_NE(calls.find("to calls, stamped\r\n"), std::string::npos);
  EXPECT_EQ(own.substr(0, 12), "to the log\r\n");
  EXPECT_NE(own.find("to the log, stamped\r\n"), std::string::npos);
}

TEST(FileLog, FileHeldByAnotherWriterLosesTheLine) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  ASSERT_TRUE(log.AddLine("before"));
  {
    os::FileWriteHold hold(file);
    ASSERT_TRUE(hold.Held());
    EXPECT_FALSE(log.AddLine("lost"));
    EXPECT_FALSE(log.AddMessage("lost too"));
  }
  EXPECT_TRUE(log.AddLine("after"));
  EXPECT_EQ(ReadFile(file), "before\r\nafter\r\n");
}

TEST(FileLog, ReaderThatSharesTheFileDoesNotStopWriting) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  ASSERT_TRUE(log.AddLine("one"));
  std::ifstream reader(file, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  EXPECT_TRUE(log.AddLine("two"));
  reader.close();
  EXPECT_EQ(ReadFile(file), "one\r\ntwo\r\n");
}

TEST(FileLog, LinesFromManyThreadsAppearWhole) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string padding(300, '.');
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const bool ok = (i % 2 == 0) ? log.AddMessage("t" + std::to_string(t) + " n" + std::to_string(i) + " " + padding)
                                     : log.AddLine("t" + std::to_string(t) + " n" + std::to_string(i) + " " + padding);
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);

  const std::string text = ReadFile(file);
  const std::regex line("^(?:\\d\\d.\\d\\d.\\d\\d\\.\\d\\d\\d )?t(\\d) n(\\d+) \\.{300}\r$");
  std::istringstream in(text);
  std::string row;
  int next[kThreads] = {};
  int count = 0;
  while (std::getline(in, row)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(row, m, line)) << row.substr(0, 80);
    const int t = std::stoi(m[1].str());
    // Each thread's lines arrive in its own order.
    EXPECT_EQ(std::stoi(m[2].str()), next[t]);
    next[t] = std::stoi(m[2].str()) + 1;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// ---------------------------------------------------------------- tTimeSeparatedFileLog

TEST(HourlyLog, NewHourNewFileNewDayNewDirectory) {
  TempDir temp;
  tTimeSeparatedFileLog log(BuildLogFileNamePattern(temp.Dir(), "Kestrova.so"));
  FixedClock clock(At(2024, 5, 17, 9, 59, 59, 999));
  log.SetClock(clock.Function());
  const std::string day1 = temp.Dir() + P("Logs|2024_05_17|");
  const std::string day2 = temp.Dir() + P("Logs|2024_05_18|");
  const std::string sep = os::TimeSeparator();

  EXPECT_FALSE(os::DirectoryExists(temp.Dir() + "Logs"));
  EXPECT_TRUE(log.AddMessage("last of nine"));
  EXPECT_EQ(log.GetFileName(), day1 + "09_Kestrova.so.log");
  clock.Set(At(2024, 5, 17, 10, 0, 0, 0));
  EXPECT_TRUE(log.AddMessage("first of ten"));
  clock.Set(At(2024, 5, 18, 0, 0, 0, 1));
  EXPECT_FALSE(os::DirectoryExists(day2));
  EXPECT_TRUE(log.AddMessage("after midnight"));

  EXPECT_EQ(ReadFile(day1 + "09_Kestrova.so.log"), "09" + sep + "59" + sep + "59.999 last of nine\r\n");
  EXPECT_EQ(ReadFile(day1 + "10_Kestrova.so.log"), "10" + sep + "00" + sep + "00.000 first of ten\r\n");
  EXPECT_EQ(ReadFile(day2 + "00_Kestrova.so.log"), "00" + sep + "00" + sep + "00.001 after midnight\r\n");
}

TEST(HourlyLog, NothingIsCreatedBeforeTheFirstLine) {
  TempDir temp;
  tTimeSeparatedFileLog log(BuildLogFileNamePattern(temp.Dir(), "Kestrova.so"));
  EXPECT_TRUE(temp.Empty());
}

TEST(HourlyLog, SubLogGoesBesideTheHourFile) {
  TempDir temp;
  tTimeSeparatedFileLog log(BuildLogFileNamePattern(temp.Dir(), "Kestrova.so"));
  FixedClock clock(At(2024, 5, 17, 9, 0, 0, 0));
  log.SetClock(clock.Function());
  EXPECT_TRUE(log.AddLineTo("call", "Calls"));
  EXPECT_EQ(ReadFile(temp.Dir() + P("Logs|2024_05_17|Calls_09_Kestrova.so.log")), "call\r\n");
}

TEST(HourlyLog, DirectoryThatCannotBeCreatedLosesTheLineAndIsTriedAgain) {
  TempDir temp;
  ASSERT_TRUE(os::AppendToFile(temp.File("blocker"), "x"));
  tTimeSeparatedFileLog log("\"" + temp.Dir() + P("blocker|sub|\"HH\".log\""));
  EXPECT_FALSE(log.AddLine("lost"));
  EXPECT_EQ(log.GetFileName(), "");
  std::filesystem::remove(temp.File("blocker"));
  EXPECT_TRUE(log.AddLine("kept"));
  EXPECT_FALSE(log.GetFileName().empty());
}

TEST(HourlyLog, PatternWithoutDirectoryFailsAndReleasesTheLock) {
  tTimeSeparatedFileLog log("\"app.log\"");
  try {
    log.AddLine("x");
    ADD_FAILURE() << "no failure raised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to create directory");
  }
  // Another thread can take the lock again: the failure did not keep it.
  auto other = std::async(std::launch::async, [&log] {
    log.EnterLock();
    log.LeaveLock();
    return true;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(other.get());
}

}  // namespace
}  // namespace kestrova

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
#include "support/LogFixtures.h"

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

// Text between double or single quotes is copied as it is. Outside quotes, YYYY, MM, DD and HH
// become the padded year, month, day and hour, in either letter case. YY gives the two-digit year,
// and a single M, D or H gives an unpadded value, so "YY M D H" at 2024-05-07 09:41 gives "24 5 7
// 9". An unclosed quote runs to the end, and other characters are copied.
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
      {"\"/opt/host/Logs/\"YYYY\"_\"MM\"_\"DD\"/\"HH\"_Kestrova.so.log\"",
       "/opt/host/Logs/2024_05_07/09_Kestrova.so.log"},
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
  // The Windows branch also checks the exact pattern text; the POSIX branch checks only what the
  // pattern evaluates to.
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

// The OLE date counts days from 30 December 1899, with the time of day as a fraction: 12:00 adds
// 0.5, and one millisecond adds 1/86400000, about 1.16e-8. A tolerance of 1e-10 is fine enough to
// see a single millisecond.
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

// Only the extension of the last path component is replaced, and a name without one gets ".ini"
// appended. The dot in "my.dir" is left alone, and "a.b.exe" loses only ".exe".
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

// Every missing level of the chain is created, and an existing chain still counts as success. An
// empty path throws runtime_error instead of returning false.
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
  // A plain file where a directory should be makes creation fail with false, not an exception.
  EXPECT_FALSE(ForceLogDirectories(temp.Dir() + P("blocker|sub|")));
}

// ---------------------------------------------------------------- tFileLog

// The stamp of a line written at 09:15:02.123, the time of FixedStamp.
std::string Stamp() {
  // With a one-character separator the stamp is 13 bytes, a count that the full-disk test below
  // relies on.
  const std::string sep = os::TimeSeparator();
  return "09" + sep + "15" + sep + "02.123 ";
}

// Sets the log's clock to 09:15:02.123 for as long as it lives.
class FixedStamp {
 public:
  // The FixedClock is held as a member, so it lives exactly as long as this object; each test
  // declares this object after its log.
  explicit FixedStamp(tFileLog& log) : clock_(At(2024, 5, 17, 9, 15, 2, 123)) { log.SetClock(clock_.Function()); }

 private:
  FixedClock clock_;
};

TEST(FileLog, EmptyFileNameWritesNothing) {
  TempDir temp;
  // With an empty file name every AddMessage returns false, and nothing appears in the directory.
  tFileLog log("");
  EXPECT_FALSE(log.AddMessage("m"));
  EXPECT_EQ(log.GetFileName(), "");
  EXPECT_TRUE(temp.Empty());
}

TEST(FileLog, MissingDirectoryIsNotCreated) {
  TempDir temp;
  // The plain file log does not create a missing directory: the line is lost and false is
  // returned.
  tFileLog log(temp.Dir() + P("missing|app.log"));
  EXPECT_FALSE(log.AddMessage("m"));
  EXPECT_TRUE(temp.Empty());
}

TEST(FileLog, FirstLineCreatesTheFileLaterLinesAppendDeletedFileIsRecreated) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  const FixedStamp at(log);
  const std::string stamp = Stamp();

  EXPECT_FALSE(os::FileExists(file));
  EXPECT_TRUE(log.AddMessage("first"));
  EXPECT_TRUE(log.AddMessage("second"));
  // An empty message still gives a line of its own, with the stamp followed directly by the line
  // end.
  EXPECT_TRUE(log.AddMessage(""));
  EXPECT_EQ(ReadFile(file), stamp + "first\r\n" + stamp + "second\r\n" + stamp + "\r\n");

  // After the file is removed, the next line creates it again, holding that line only.
  std::filesystem::remove(file);
  EXPECT_TRUE(log.AddMessage("again"));
  EXPECT_EQ(ReadFile(file), stamp + "again\r\n");
}

TEST(FileLog, MessagesAreWrittenAsTheyAre) {
  TempDir temp;
  tFileLog log(temp.File("app.log"));
  const FixedStamp at(log);
  // The length argument keeps the embedded NUL and the byte after it. The line breaks, the NUL and
  // 0xff all reach the file unchanged, followed by the usual line end.
  const std::string odd("a\r\nb\nc\0d\xff", 10);
  EXPECT_TRUE(log.AddMessage(odd));
  EXPECT_EQ(ReadFile(temp.File("app.log")), Stamp() + odd + "\r\n");
}

TEST(FileLog, LongMessagesAreCutSoThatEveryLineKeepsItsLineEnd) {
  struct Case {
    std::size_t messageBytes;
    std::size_t keptBytes;
  };
  const std::size_t stampBytes = Stamp().size();
  // This is the space left for the message in a line of at most kMaxLogLineBytes bytes, after the
  // stamp and "\r\n". Longer messages are cut to it, so room + 1 and 10000 bytes both keep room
  // bytes, while 0 keeps 0.
  const std::size_t room = kMaxLogLineBytes - 2 - stampBytes;
  const Case cases[] = {
      {room - 1, room - 1}, {room, room}, {room + 1, room}, {room + 2, room}, {10000, room}, {0, 0},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const std::string file = temp.File("app.log");
    tFileLog log(file);
    const FixedStamp at(log);
    std::string message;
    // The letters cycle from a to z, so a cut at the wrong offset shows up when the kept part is
    // compared.
    for (std::size_t i = 0; i < c.messageBytes; ++i) message += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(log.AddMessage(message));
    // This line must start right after "\r\n", which shows the cut line kept its line end.
    ASSERT_TRUE(log.AddMessage("next"));
    const std::string text = ReadFile(file);
    const std::string next = Stamp() + "next\r\n";
    ASSERT_EQ(text.size(), stampBytes + c.keptBytes + 2 + next.size()) << c.messageBytes;
    EXPECT_EQ(text.substr(0, stampBytes), Stamp()) << c.messageBytes;
    EXPECT_EQ(text.substr(stampBytes, c.keptBytes), message.substr(0, c.keptBytes)) << c.messageBytes;
    EXPECT_EQ(text.substr(stampBytes + c.keptBytes), "\r\n" + next) << c.messageBytes;
    EXPECT_LE(stampBytes + c.keptBytes + 2, kMaxLogLineBytes);
  }
}

// A disk that fills up (here the process's file size limit) cuts a line
// short: the writer takes the part back and says the line was lost, and
// the next line that fits starts a line of its own.
TEST(FileLog, AFullDiskLosesWholeLinesAndNeverGluesTwoTogether) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  const FixedStamp at(log);
  const std::string stamp = Stamp();
  const std::string long1(150, 'a');
  // Byte counts under the 200-byte limit: stamp 13 + 150 + 2 = 165 fits. A second such line would
  // end at 330, so it is refused and taken back to 165. "short" adds 20 to reach 185, and ten 'b's
  // would end at 210, so they are refused.
  ASSERT_EQ(stamp.size(), 13u);  // the byte counts below
  {
    os::FileSizeLimit limit(200);
    // Where the system offers no file size limit, the test is skipped rather than run without one.
    if (!limit.Valid()) GTEST_SKIP() << "no file size limit on this system";
    EXPECT_TRUE(log.AddMessage(long1));                  // 165 bytes
    EXPECT_FALSE(log.AddMessage(long1));                 // would end at 330
    EXPECT_TRUE(log.AddMessage("short"));                // 185
    EXPECT_FALSE(log.AddMessage(std::string(10, 'b')));  // would end at 210
  }
  // Once the limit is gone, the next line appends at byte 185 as a line of its own, with nothing
  // of the refused lines in front of it.
  EXPECT_TRUE(log.AddMessage("after"));
  EXPECT_EQ(ReadFile(file), stamp + long1 + "\r\n" + stamp + "short\r\n" + stamp + "after\r\n");
}

TEST(FileLog, FileHeldByAnotherWriterLosesTheLine) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  const FixedStamp at(log);
  ASSERT_TRUE(log.AddMessage("before"));
  {
    os::FileWriteHold hold(file);
    ASSERT_TRUE(hold.Held());
    // Lines refused while the other writer holds the file are lost, not kept for later: once the
    // hold ends, only "after" follows "before".
    EXPECT_FALSE(log.AddMessage("lost"));
    EXPECT_FALSE(log.AddMessage("lost too"));
  }
  EXPECT_TRUE(log.AddMessage("after"));
  EXPECT_EQ(ReadFile(file), Stamp() + "before\r\n" + Stamp() + "after\r\n");
}

TEST(FileLog, ReaderThatSharesTheFileDoesNotStopWriting) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  const FixedStamp at(log);
  ASSERT_TRUE(log.AddMessage("one"));
  // Opened only for reading, this stream does not keep the log from appending.
  std::ifstream reader(file, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  EXPECT_TRUE(log.AddMessage("two"));
  reader.close();
  EXPECT_EQ(ReadFile(file), Stamp() + "one\r\n" + Stamp() + "two\r\n");
}

TEST(FileLog, LinesFromManyThreadsAppearWhole) {
  TempDir temp;
  const std::string file = temp.File("app.log");
  tFileLog log(file);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  // The 300-byte padding makes each line long enough that interleaved partial writes from several
  // threads would break the pattern checked below.
  const std::string padding(300, '.');
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const bool ok = log.AddMessage("t" + std::to_string(t) + " n" + std::to_string(i) + " " + padding);
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);

  const std::string text = ReadFile(file);
  // The separators between hours, minutes and seconds match any character, because the regional
  // separator varies. The trailing \r is expected because getline removes only the "\n".
  const std::regex line("^\\d\\d.\\d\\d.\\d\\d\\.\\d\\d\\d t(\\d) n(\\d+) \\.{300}\r$");
  std::istringstream in(text);
  std::string row;
  // Holds the next expected line number of each thread, starting at 0 for all eight.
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
  // 8 threads of 200 lines each make 1600 whole lines, none lost or split.
  EXPECT_EQ(count, kThreads * kLines);
}

// ---------------------------------------------------------------- tTimeSeparatedFileLog

TEST(HourlyLog, NewHourNewFileNewDayNewDirectory) {
  TempDir temp;
  tTimeSeparatedFileLog log(BuildLogFileNamePattern(temp.Dir(), "Kestrova.so"));
  // The clock starts one millisecond before 10:00, so the next two steps cross an hour and then a
  // day.
  FixedClock clock(At(2024, 5, 17, 9, 59, 59, 999));
  log.SetClock(clock.Function());
  const std::string day1 = temp.Dir() + P("Logs|2024_05_17|");
  const std::string day2 = temp.Dir() + P("Logs|2024_05_18|");
  const std::string sep = os::TimeSeparator();

  EXPECT_FALSE(os::DirectoryExists(temp.Dir() + "Logs"));
  EXPECT_TRUE(log.AddMessage("last of nine"));
  // GetFileName gives the file that the last line went to, built from the pattern at that line's
  // time.
  EXPECT_EQ(log.GetFileName(), day1 + "09_Kestrova.so.log");
  clock.Set(At(2024, 5, 17, 10, 0, 0, 0));
  EXPECT_TRUE(log.AddMessage("first of ten"));
  clock.Set(At(2024, 5, 18, 0, 0, 0, 1));
  // The day's directory does not exist before the day's first line; writing that line creates it.
  EXPECT_FALSE(os::DirectoryExists(day2));
  EXPECT_TRUE(log.AddMessage("after midnight"));

  EXPECT_EQ(ReadFile(day1 + "09_Kestrova.so.log"), "09" + sep + "59" + sep + "59.999 last of nine\r\n");
  EXPECT_EQ(ReadFile(day1 + "10_Kestrova.so.log"), "10" + sep + "00" + sep + "00.000 first of ten\r\n");
  EXPECT_EQ(ReadFile(day2 + "00_Kestrova.so.log"), "00" + sep + "00" + sep + "00.001 after midnight\r\n");
}

TEST(HourlyLog, NothingIsCreatedBeforeTheFirstLine) {
  TempDir temp;
  tTimeSeparatedFileLog log(BuildLogFileNamePattern(temp.Dir(), "Kestrova.so"));
  // Building the log creates nothing: no directory or file exists until a line is written.
  EXPECT_TRUE(temp.Empty());
}

TEST(HourlyLog, DirectoryThatCannotBeCreatedLosesTheLineAndIsTriedAgain) {
  TempDir temp;
  ASSERT_TRUE(os::AppendToFile(temp.File("blocker"), "x"));
  // A file named "blocker" stands where the directory must be, so creating the directory fails,
  // the line is lost and no current file name is set.
  tTimeSeparatedFileLog log("\"" + temp.Dir() + P("blocker|sub|\"HH\".log\""));
  EXPECT_FALSE(log.AddMessage("lost"));
  EXPECT_EQ(log.GetFileName(), "");
  std::filesystem::remove(temp.File("blocker"));
  // The failure is not remembered: once the file is gone, the next line creates the directories
  // and is written.
  EXPECT_TRUE(log.AddMessage("kept"));
  EXPECT_FALSE(log.GetFileName().empty());
}

TEST(HourlyLog, PatternWithoutDirectoryFailsAndReleasesTheLock) {
  // The pattern evaluates to a bare file name with no directory part, and AddMessage then throws
  // runtime_error with the text checked below instead of returning false.
  tTimeSeparatedFileLog log("\"app.log\"");
  try {
    log.AddMessage("x");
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

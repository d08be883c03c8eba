// Tests of the operating-system interface; the same file runs natively and,
// for the Windows build, under Wine.
#include "os.h"
#include "osGuard.h"
#include "os_testing.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <atomic>
#include <optional>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kestrova::os {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadBack(const std::string& path) {
  std::string contents, error;
  EXPECT_TRUE(ReadWholeFile(path, contents, error)) << error;
  return contents;
}

TEST(OsText, UpperCaseAsciiAndSameLength) {
  EXPECT_EQ(UpperCase("abc xyz_09-Z"), "ABC XYZ_09-Z");
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
  EXPECT_TRUE(SameText("Events", "EVENTS"));
  EXPECT_TRUE(SameText("", ""));
  EXPECT_FALSE(SameText("Events", "Event"));
  EXPECT_FALSE(SameText("a ", "a"));
}

#ifndef _WIN32
TEST(OsText, UpperCaseFollowsCodePage1251) {
  // а..я -> А..Я, ё -> Ё, і -> І, ї -> Ї, є -> Є, ў -> Ў, ґ -> Ґ
  const std::string lower = "\xE0\xEF\xFF\xB8\xB3\xBF\xBA\xA2\xB4";
  const std::string upper = "\xC0\xCF\xDF\xA8\xB2\xAF\xAA\xA1\xA5";
  EXPECT_EQ(UpperCase(lower), upper);
  EXPECT_TRUE(SameText(lower, upper));
  // Upper-case letters and non-letters are unchanged.
  EXPECT_EQ(UpperCase(upper), upper);
  EXPECT_EQ(UpperCase("\x80\x9B\xAB\xB0"), "\x80\x9B\xAB\xB0");
}
#endif

TEST(OsFiles, PathsSplitAtTheLastDirectoryDelimiter) {
  struct Case {
    std::string path, directory, name;
  };
  // Both platforms.
  std::vector<Case> cases = {
      {"", "", ""},
      {"Kestrova.so", "", "Kestrova.so"},
      {"/opt/host/hostd", "/opt/host/", "hostd"},
      {"/opt/host/", "/opt/host/", ""},
      {"/", "/", ""},
      {"/a.b/c", "/a.b/", "c"},
      {"rel/Common Scenario.snr", "rel/", "Common Scenario.snr"},
  };
  const std::vector<Case> windows = {
      {"C:\\Host\\Host.exe", "C:\\Host\\", "Host.exe"},
      {"C:Host.exe", "C:", "Host.exe"},
      {"C:", "C:", ""},
      {"\\\\server\\share\\x.dll", "\\\\server\\share\\", "x.dll"},
      // Windows takes either slash; the last delimiter counts.
      {"C:/Host\\sub/x.dll", "C:/Host\\sub/", "x.dll"},
      {"C:\\Host/x.dll", "C:\\Host/", "x.dll"},
  };
  // A backslash and a colon are ordinary characters of a POSIX name.
  const std::vector<Case> posix = {
      {"/x/a\\b", "/x/", "a\\b"},
      {"a\\b.snr", "", "a\\b.snr"},
      {"C:Host.exe", "", "C:Host.exe"},
      {"/x/C:\\y", "/x/", "C:\\y"},
  };
  const bool onWindows = PathSeparator() == '\\';
  EXPECT_EQ(DirectoryDelimiters(), onWindows ? "\\/:" : "/");
  const std::vector<Case>& own = onWindows ? windows : posix;
  cases.insert(cases.end(), own.begin(), own.end());
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(DirectoryOf(c.path) + FileNameOf(c.path), c.path) << "the two parts make the path: " << c.path;
  }
}

TEST(OsFiles, ExistenceOfFilesAndDirectories) {
  TempDir dir;
  const std::string file = dir.File("a.snr");
  EXPECT_FALSE(FileExists(file));
  WriteFile(file, "x");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(FileExists(dir.FsPath().string()));
  EXPECT_TRUE(DirectoryExists(dir.FsPath().string()));
  EXPECT_FALSE(FileExists(""));
  {
    FileWriteHold hold(file);
    ASSERT_TRUE(hold.Held());
    EXPECT_TRUE(FileExists(file)) << "a file held by another writer still exists";
  }
}

TEST(OsFiles, ReadWholeFileKeepsEveryByte) {
  TempDir dir;
  const std::string file = dir.File("bytes.bin");
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
  WriteFile(file, bytes);
  EXPECT_EQ(ReadBack(file), bytes);
}

TEST(OsFiles, ReadRefusedWhileAnotherWriterHoldsTheFile) {
  TempDir dir;
  const std::string file = dir.File("held.snr");
  WriteFile(file, "[Events]\n1=1\n");
  std::string contents = "stale", error;
  {
    FileWriteHold hold(file);
    ASSERT_TRUE(hold.Held());
    EXPECT_FALSE(ReadWholeFile(file, contents, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(contents.empty());
  }
  EXPECT_TRUE(ReadWholeFile(file, contents, error));
  EXPECT_EQ(contents, "[Events]\n1=1\n");
}

TEST(OsFiles, ReadOfMissingFileFailsWithText) {
  TempDir dir;
  std::string contents, error;
  EXPECT_FALSE(ReadWholeFile(dir.File("none.snr"), contents, error));
  EXPECT_FALSE(error.empty());
}

TEST(OsFiles, AppendCreatesAppendsAndIsRefusedWhileHeld) {
  TempDir dir;
  const std::string file = dir.File("log.txt");
  EXPECT_TRUE(AppendToFile(file, "one\r\n"));
  EXPECT_TRUE(AppendToFile(file, "two\r\n"));
  EXPECT_EQ(ReadBack(file), "one\r\ntwo\r\n");
  {
    FileWriteHold hold(file);
    ASSERT_TRUE(hold.Held());
    EXPECT_FALSE(AppendToFile(file, "lost\r\n"));
  }
  EXPECT_TRUE(AppendToFile(file, "three\r\n"));
  EXPECT_EQ(ReadBack(file), "one\r\ntwo\r\nthree\r\n");
  EXPECT_FALSE(AppendToFile(dir.File("no-such-dir/x.txt"), "x"));
}

// Only a regular file of at most the given size is read, and the read
// says why it refused; nothing waits on a pipe or reads a device forever.
TEST(OsFiles, ReadRefusesWhatIsNotARegularFileOfBoundedSize) {
  TempDir dir;
  WriteFile(dir.File("small.snr"), std::string(100, 'a'));
  WriteFile(dir.File("exact.snr"), std::string(4096, 'b'));
  WriteFile(dir.File("large.snr"), std::string(4097, 'c'));
  struct Case {
    const char* name;
    std::string path;
    bool ok;
    ReadFailure failure;
    const char* text;  // in the error, when refused
  };
  std::vector<Case> cases = {
      {"small file", dir.File("small.snr"), true, ReadFailure::kNone, ""},
      {"file at the limit", dir.File("exact.snr"), true, ReadFailure::kNone, ""},
      {"file over the limit", dir.File("large.snr"), false, ReadFailure::kTooLarge, "Larger than 4096 bytes"},
      {"missing file", dir.File("none.snr"), false, ReadFailure::kSystem, ""},
      {"file that another writer holds", dir.File("held.snr"), false, ReadFailure::kHeld, ""},
  };
  WriteFile(dir.File("held.snr"), "[Events]\n1=1\n");
  FileWriteHold hold(dir.File("held.snr"));
  ASSERT_TRUE(hold.Held());
#if defined(_WIN32)
  // Any writer's handle keeps the read out, whatever it shares.
  std::ofstream writer(dir.File("written.snr"), std::ios::binary);
  writer << "[Events]\n";
  writer.flush();
  cases.push_back({"file open in a writer's stream", dir.File("written.snr"), false, ReadFailure::kHeld, ""});
#endif
#if !defined(_WIN32)
  ASSERT_TRUE(CreateFifo(dir.File("fifo.snr")));
  fs::create_symlink("/dev/zero", dir.File("zero.snr"));
  fs::create_symlink(dir.File("small.snr"), dir.File("link.snr"));
  cases.push_back(
      {"named pipe without a writer", dir.File("fifo.snr"), false, ReadFailure::kNotRegular, "Not a regular file"});
  cases.push_back(
      {"link to an endless device", dir.File("zero.snr"), false, ReadFailure::kNotRegular, "Not a regular file"});
  cases.push_back({"link to a regular file", dir.File("link.snr"), true, ReadFailure::kNone, ""});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On another thread, so that a read that waits fails the test instead of
    // holding it.
    auto read = std::async(std::launch::async, [&c] {
      std::string contents, error;
      ReadFailure failure = ReadFailure::kSystem;
      FileVersion version;
      const bool ok = ReadWholeFile(c.path, contents, error, 4096, &failure, &version);
      return std::make_tuple(ok, contents.size(), error, failure, version);
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the read waits";
    const auto [ok, size, error, failure, version] = read.get();
    EXPECT_EQ(ok, c.ok) << error;
    EXPECT_EQ(failure, c.failure);
    // The probe finds the same without reading.
    auto probe = std::async(std::launch::async, [&c] { return ProbeRead(c.path, 4096); });
    ASSERT_EQ(probe.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the probe waits";
    EXPECT_EQ(probe.get(), c.failure);
    if (c.ok) {
      EXPECT_EQ(version, VersionOf(c.path));
      EXPECT_EQ(version.size, size);
    } else {
      EXPECT_EQ(size, 0u);
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      EXPECT_FALSE(error.empty());
    }
  }
}

// A writer that takes no lock (an editor, a copy) changes the file while it
// is read: the read sees a torn file and refuses it as being written.
TEST(OsFiles, ReadRefusesAFileThatChangesWhileItIsRead) {
  TempDir dir;
  const std::string file = dir.File("Common Scenario.snr");
  WriteFile(file, std::string(8u << 20, 'x'));
  std::atomic<bool> writing{true};
  std::atomic<bool> started{false};
  std::thread writer([&] {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    while (writing.load()) {
      out << "[Events]\n" << std::flush;
      started = true;
    }
  });
  while (!started.load()) std::this_thread::yield();
  int refused = 0;
  int accepted = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string contents, error;
    ReadFailure failure = ReadFailure::kNone;
    if (ReadWholeFile(file, contents, error, std::uint64_t{1} << 30, &failure)) {
      ++accepted;
    } else {
#if defined(_WIN32)
      // Windows refuses the open already while the writer holds the file.
      if (failure == ReadFailure::kHeld) {
        ++refused;
        continue;
      }
#endif
      EXPECT_EQ(failure, ReadFailure::kChanging) << error;
      EXPECT_EQ(error, "Changed while it was read: a writer is at work");
      ++refused;
    }
  }
  writing = false;
  writer.join();
  EXPECT_GT(refused, 0) << accepted << " reads of a file that grew all the time were taken as whole";
  // Once the writer is done, the file reads again.
  std::string contents, error;
  EXPECT_TRUE(ReadWholeFile(file, contents, error, std::uint64_t{1} << 30)) << error;
  EXPECT_EQ(contents.size(), fs::file_size(file));
}

TEST(OsFiles, VersionShowsAWriteAReplacementAndARemoval) {
  TempDir dir;
  const std::string file = dir.File("a.snr");
  EXPECT_FALSE(VersionOf(file).exists);
  WriteFile(file, "one");
  const FileVersion first = VersionOf(file);
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first.size, 3u);
  EXPECT_EQ(VersionOf(file), first);
  WriteFile(file, "three");
  EXPECT_NE(VersionOf(file), first);
  WriteFile(dir.File("b.snr"), "one");
  fs::rename(dir.File("b.snr"), file);
  const FileVersion replaced = VersionOf(file);
  EXPECT_NE(replaced.id, first.id) << "another file under the same name";
  fs::remove(file);
  EXPECT_FALSE(VersionOf(file).exists);
}

// A write that the system cuts short (here the process's file size limit,
// as a full disk would) leaves no part of the line behind: the next line
// starts on a line of its own.
TEST(OsFiles, AppendWritesALineWholeOrNotAtAll) {
  TempDir dir;
  const std::string file = dir.File("log.txt");
  const std::string line = "12:00:00.000 " + std::string(85, 'x') + "\r\n";  // 100 bytes
  {
    FileSizeLimit limit(250);
    if (!limit.Valid()) GTEST_SKIP() << "no file size limit on this system";
    EXPECT_TRUE(AppendToFile(file, line));
    EXPECT_TRUE(AppendToFile(file, line));
    EXPECT_FALSE(AppendToFile(file, line)) << "the third line crosses the limit";
    EXPECT_EQ(fs::file_size(file), 200u) << "the cut line was taken back";
    EXPECT_FALSE(AppendToFile(file, std::string(58, 'z') + "\r\n"));
    EXPECT_TRUE(AppendToFile(file, "short\r\n")) << "a line that fits is still written";
    EXPECT_FALSE(AppendToFile(file, std::string(100, 'y')));
  }
  EXPECT_TRUE(AppendToFile(file, line)) << "room again";
  EXPECT_EQ(ReadBack(file), line + line + "short\r\n" + line);
}

TEST(OsFiles, CreateOneDirectoryNeedsItsParent) {
  TempDir dir;
  const std::string parent = dir.File("a");
  const std::string child = (fs::path(parent) / "b").string();
  EXPECT_FALSE(CreateOneDirectory(child));
  EXPECT_TRUE(CreateOneDirectory(parent));
  EXPECT_TRUE(CreateOneDirectory(parent)) << "an existing directory counts as created";
  EXPECT_TRUE(CreateOneDirectory(child));
  EXPECT_TRUE(DirectoryExists(child));
}

TEST(OsProcess, ExecutableAndModulePaths) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(FileExists(exe));
  EXPECT_NE(exe.find("os_test"), std::string::npos);
  // Linked into a program, the own module is the program itself.
  EXPECT_TRUE(SameText(fs::path(OwnModuleFileName()).filename().string(), fs::path(exe).filename().string()));
  // The system writes module paths with its own separator, so that the log
  // finds the same directory whether or not "/" counts as a delimiter.
  if (PathSeparator() == '\\') {
    EXPECT_EQ(exe.find('/'), std::string::npos) << exe;
    EXPECT_EQ(OwnModuleFileName().find('/'), std::string::npos) << OwnModuleFileName();
  }
}

TEST(OsProcess, IniValuesFollowTheProfileRules) {
  TempDir dir;
  const std::string ini = dir.File("Host.ini");
  WriteFile(ini,
            "[Other]\r\nKestrova.dll=wrong\r\n"
            "[debug]\r\n  kestrova.DLL  =   server=10.0.0.1;level=3   \r\n"
            "Empty=\r\n"
            "Long=" +
                std::string(3000, 'x') + "\r\n");
  EXPECT_EQ(ReadIniString(ini, "Debug", "Kestrova.dll", ""), "server=10.0.0.1;level=3");
  EXPECT_EQ(ReadIniString(ini, "Debug", "Empty", "fallback"), "");
  EXPECT_EQ(ReadIniString(ini, "Debug", "Missing", "fallback"), "fallback");
  EXPECT_EQ(ReadIniString(ini, "Missing", "Kestrova.dll", ""), "");
  EXPECT_EQ(ReadIniString(dir.File("none.ini"), "Debug", "Kestrova.dll", ""), "");
  EXPECT_EQ(ReadIniString(ini, "Debug", "Long", "").size(), 2047u);
}

TEST(OsTime, NowIsACalendarTime) {
  const LocalTime t = Now();
  EXPECT_GE(t.year, 2000);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
  EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
  EXPECT_TRUE(t.second >= 0 && t.second <= 60);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
  EXPECT_FALSE(TimeSeparator().empty());
  const LocaleMarkers m = ThreadLocaleMarkers();
  EXPECT_FALSE(m.am.empty());
  EXPECT_FALSE(m.pm.empty());
  EXPECT_FALSE(m.decimal.empty());
}

TEST(OsLibrary, MissingLibraryReportsWhy) {
  LibraryHandle lib = LibraryHandle::Open("kestrova-no-such-library-xyz");
  EXPECT_FALSE(lib.Loaded());
  EXPECT_FALSE(lib.Error().empty());
  EXPECT_EQ(lib.Symbol("anything"), nullptr);
}

TEST(OsThreads, RecursiveLockCanBeEnteredAgain) {
  RecursiveLock lock;
  LockGuard outer(lock);
  LockGuard inner(lock);
  SUCCEED();
}

TEST(OsThreads, SemaphoreCountsUnits) {
  Semaphore sem(0, 2147483647);
  ASSERT_TRUE(sem.Valid());
  EXPECT_FALSE(sem.Wait(0));
  EXPECT_FALSE(sem.Wait(20));
  EXPECT_TRUE(sem.Release());
  EXPECT_TRUE(sem.Release());
  EXPECT_TRUE(sem.Wait(0));
  EXPECT_TRUE(sem.Wait(50));
  EXPECT_FALSE(sem.Wait(0));

  Semaphore small(1, 1);
  EXPECT_FALSE(small.Release()) << "the maximum count is kept";
}

TEST(OsTime, MonotonicClockNeverGoesBack) {
  std::int64_t last = MonotonicMilliseconds();
  const std::int64_t start = last;
  while (last - start < 30) {
    const std::int64_t now = MonotonicMilliseconds();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(OsRandom, BytesDifferFromCallToCall) {
  unsigned char a[16] = {};
  unsigned char b[16] = {};
  RandomBytes(a, sizeof a);
  RandomBytes(b, sizeof b);
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), sizeof a), std::string(reinterpret_cast<char*>(b), sizeof b));
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), sizeof a), std::string(sizeof a, '\0'));
}

#if defined(KESTROVA_FAKE_REALTIME)
// A wait for a task must not stretch when the wall clock is set back while
// it waits. The child process below sees the wall clock an hour ahead of
// the system's (what a step back looks like to a deadline taken from it);
// its 50 ms waits must still end at once, not in an hour.
TEST(OsThreads, SemaphoreWaitIgnoresTheWallClock) {
  if (std::getenv("KESTROVA_FAKE_REALTIME_CHILD") != nullptr) {
    Semaphore sem(0, 10);
    ASSERT_TRUE(sem.Valid());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(sem.Wait(50));
    ASSERT_TRUE(sem.Release());
    EXPECT_TRUE(sem.Wait(50));
    return;
  }
  const std::string self = ExecutablePath();
  const std::string command = "timeout 120 env LD_PRELOAD='" + std::string(KESTROVA_FAKE_REALTIME) +
                              "' KESTROVA_REALTIME_AHEAD=3600 KESTROVA_FAKE_REALTIME_CHILD=1 '" + self +
                              "' --gtest_filter=OsThreads.SemaphoreWaitIgnoresTheWallClock >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // 124: the time-out ended a child whose waits followed the wall clock.
  EXPECT_EQ(status, 0) << command << " ended with " << status;
}

TEST(OsTime, TheFakeWallClockIsAnHourAhead) {
  if (std::getenv("KESTROVA_FAKE_REALTIME_CHILD") != nullptr) {
    const LocalTime t = Now();
    std::printf("now %d\n", ((t.day * 24 + t.hour) * 60 + t.minute));
    return;
  }
  // The child's local time, in minutes within the month, against ours: the
  // shim works (else the test above proves nothing).
  const std::string self = ExecutablePath();
  const std::string output =
      (fs::temp_directory_path() /
       ("kestrova-fake-clock-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
          .string();
  const std::string command = "env LD_PRELOAD='" + std::string(KESTROVA_FAKE_REALTIME) +
                              "' KESTROVA_FAKE_REALTIME_CHILD=1 '" + self +
                              "' --gtest_filter=OsTime.TheFakeWallClockIsAnHourAhead > '" + output + "' 2>&1";
  const LocalTime before = Now();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const LocalTime after = Now();
  std::ifstream in(output);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  fs::remove(output, ec);
  const std::size_t at = text.find("now ");
  ASSERT_NE(at, std::string::npos) << text;
  const int child = std::stoi(text.substr(at + 4));
  const int low = (before.day * 24 + before.hour) * 60 + before.minute + 60;
  const int high = (after.day * 24 + after.hour) * 60 + after.minute + 60;
  if (before.month == after.month && before.day < 28) {
    EXPECT_GE(child, low);
    EXPECT_LE(child, high + 1);
  }
}
#endif

#if !defined(_WIN32)
// A signal that ends a program runs its cleanup first, then ends the
// process by that signal; a signal the process was started to ignore stays
// ignored; once the guard is gone, the signal acts as before. Each case runs
// in a child process (this program again), which tells in a file whether
// the cleanup ran.
struct TerminationCase {
  const char* name;
  int signal;         // SIGHUP 1, SIGINT 2, SIGTERM 15 (the same on every POSIX system)
  const char* mode;   // the child's: "guarded" or "released"
  const char* shell;  // what the shell does before it starts the child
  int exit;           // the shell's $? for the child
  bool cleaned;
};

void PrintTo(const TerminationCase& c, std::ostream* os) { *os << c.name; }

class OsTermination : public ::testing::TestWithParam<TerminationCase> {};

TEST_P(OsTermination, RunsTheCleanupThenEndsBySignal) {
  if (const char* file = std::getenv("KESTROVA_TERMINATION_CHILD")) {
    const std::string mode = std::getenv("KESTROVA_TERMINATION_MODE");
    std::optional<TerminationCleanup> guard;
    guard.emplace([file] { std::ofstream(file) << "cleaned"; });
    ASSERT_TRUE(guard->Valid());
    if (mode == "released") guard.reset();
    std::raise(GetParam().signal);
    // Still here: the signal was ignored, or its cleanup did not end us.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::_Exit(0);
  }
  const TempDir dir;
  const std::string file = dir.File("cleaned");
  const std::string status = dir.File("status");
  const std::string command =
      std::string(GetParam().shell) + " KESTROVA_TERMINATION_CHILD='" + file +
      "' KESTROVA_TERMINATION_MODE=" + GetParam().mode + " '" + ExecutablePath() + "' --gtest_filter='" +
      ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "' >/dev/null 2>&1; echo $? >'" + status + "'";
  WriteFile(dir.File("run.sh"), command + "\n");
  ASSERT_EQ(std::system(("timeout 120 sh '" + dir.File("run.sh") + "' 2>/dev/null").c_str()), 0) << command;
  std::string code;
  std::ifstream(status) >> code;
  EXPECT_EQ(code, std::to_string(GetParam().exit));
  EXPECT_EQ(fs::exists(file), GetParam().cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OsTermination,
    ::testing::Values(TerminationCase{"SIGHUP", 1, "guarded", "env", 128 + 1, true},
                      TerminationCase{"SIGINT", 2, "guarded", "env --default-signal=INT", 128 + 2, true},
                      TerminationCase{"SIGTERM", 15, "guarded", "env", 128 + 15, true},
                      TerminationCase{"SIGHUP ignored from the start", 1, "guarded", "trap '' HUP; env", 0, false},
                      TerminationCase{"SIGTERM after the guard", 15, "released", "env", 128 + 15, false}));
#endif

TEST(OsThreads, ThreadRunsItsBodyAndJoins) {
  std::atomic<int> runs{0};
  Semaphore started(0, 10);
  {
    Thread t;
    ASSERT_TRUE(t.Start([&] {
      runs.fetch_add(1);
      started.Release();
    }));
    EXPECT_TRUE(started.Wait(10000));
    t.Join();
    EXPECT_FALSE(t.Running());
  }
  EXPECT_EQ(runs.load(), 1);
}

TEST(OsThreads, AThreadKnowsItselfAndNeverJoinsItself) {
  Thread t;
  EXPECT_FALSE(t.IsCurrent());
  std::promise<bool> seenInside;
  Semaphore go(0, 1);
  ASSERT_TRUE(t.Start([&] {
    go.Wait(60000);
    seenInside.set_value(t.IsCurrent());
  }));
  EXPECT_FALSE(t.IsCurrent());
  go.Release();
  EXPECT_TRUE(seenInside.get_future().get());
  t.Join();
}

// A body that destroys the Thread object that runs it (an owner freeing
// itself on its own thread): the thread detaches instead of waiting for its
// own end, and its body stays alive until it has returned.
TEST(OsThreads, ABodyMayDestroyItsOwnThread) {
  for (int round = 0; round < 20; ++round) {
    auto* thread = new Thread;
    std::atomic<Thread*> self{nullptr};
    auto ended = std::make_shared<std::promise<int>>();
    auto result = ended->get_future();
    const std::string captured = "captured text that outlives the Thread object " + std::to_string(round);
    ASSERT_TRUE(thread->Start([&self, ended, captured] {
      while (self.load() == nullptr) std::this_thread::yield();
      delete self.load();
      // The body's own captures are still there after its Thread is gone.
      ended->set_value(static_cast<int>(captured.size()));
    }));
    self = thread;
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the thread joined itself";
    EXPECT_EQ(result.get(), static_cast<int>(captured.size()));
  }
}

// A thread ended from inside (pthread_exit unwinds it; ExitThread does not)
// can still be joined, and a catch-all that rethrows the unwind lets it pass.
TEST(OsThreads, AThreadEndedFromInsideIsJoined) {
  std::atomic<bool> pastTheExit{false};
  std::atomic<bool> caught{false};
  Thread t;
  ASSERT_TRUE(t.Start([&] {
    try {
      ExitCurrentThread();
    } catch (const ThreadExitUnwind&) {
      caught = true;
      throw;
    } catch (...) {
      pastTheExit = true;
    }
    pastTheExit = true;
  }));
  auto joined = std::async(std::launch::async, [&t] { t.Join(); });
  ASSERT_EQ(joined.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(pastTheExit.load());
#if !defined(_WIN32)
  EXPECT_TRUE(caught.load()) << "pthread_exit unwinds the thread's frames";
#endif
}

// The guard: a result passes, every failure becomes the handler's answer,
// and a thread that ends itself inside it still ends (the handler never
// sees that).
TEST(OsGuard, EveryFailureBecomesTheHandlersAnswer) {
  struct Case {
    const char* label;
    std::function<int()> body;
    int expected;
    const char* message;  // what FailureText says, for a failure
  };
  const Case cases[] = {
      {"a result", [] { return 7; }, 7, ""},
      {"a std::exception", []() -> int { throw std::runtime_error("broken"); }, -1, "broken"},
      {"out of memory", []() -> int { throw std::bad_alloc(); }, -1, std::bad_alloc().what()},
      {"not a std::exception", []() -> int { throw 42; }, -1, "unknown"},
  };
  for (const Case& c : cases) {
    std::string message;
    const int result = Guarded(c.body, [&message](std::exception_ptr failure) noexcept {
      message = FailureText(failure, "unknown");
      return -1;
    });
    EXPECT_EQ(result, c.expected) << c.label;
    EXPECT_EQ(message, c.message) << c.label;
  }
}

TEST(OsGuard, LetsAThreadThatEndsItselfEnd) {
  std::atomic<bool> pastTheExit{false};
  std::atomic<bool> handled{false};
  Thread t;
  ASSERT_TRUE(t.Start([&] {
    Guarded([] { ExitCurrentThread(); }, [&handled](std::exception_ptr) noexcept { handled = true; });
    pastTheExit = true;
  }));
  auto joined = std::async(std::launch::async, [&t] { t.Join(); });
  ASSERT_EQ(joined.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(pastTheExit.load());
  EXPECT_FALSE(handled.load());
}

bool WaitSignalled(DirectoryWatch& watch, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 10) {
    if (watch.Signalled()) return true;
    SleepMilliseconds(10);
  }
  return watch.Signalled();
}

TEST(OsWatch, AttributeChangeOfAFileSignalsUntilRearmed) {
  TempDir dir;
  const std::string file = dir.File("Common Scenario.snr");
  WriteFile(file, "x");
  DirectoryWatch watch(dir.FsPath().string());
  ASSERT_TRUE(watch.Valid());
  EXPECT_FALSE(watch.Signalled());

  fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_TRUE(WaitSignalled(watch, 10000));
  EXPECT_TRUE(watch.Signalled()) << "stays signalled until rearmed";
  watch.Rearm();
  SleepMilliseconds(50);
  EXPECT_FALSE(watch.Signalled());

  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(WaitSignalled(watch, 10000));
}

// Besides attribute changes of any file, the changes that writers and
// editors make to the one watched file: a completed write (in place or by a
// copy over it), a file renamed over it, its removal. Writes of other files
// do not count.
TEST(OsWatch, WritesAndRenamesOfTheWatchedFileSignal) {
  TempDir dir;
  const std::string file = dir.File("Common Scenario.snr");
  const std::string other = dir.File("other.txt");
  WriteFile(file, "one");
  WriteFile(other, "x");
  DirectoryWatch watch(dir.FsPath().string(), "Common Scenario.snr");
  ASSERT_TRUE(watch.Valid());
  EXPECT_FALSE(watch.Signalled());

  WriteFile(other, "another file written");
  SleepMilliseconds(200);
  EXPECT_FALSE(watch.Signalled()) << "a write of another file";

  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"written in place", [&] { WriteFile(file, "two, longer"); }},
      {"copied over",
       [&] {
         // As cp does it: the target opened with truncation, then written.
         WriteFile(dir.File("copy.tmp"), "three");
         std::ifstream from(dir.File("copy.tmp"), std::ios::binary);
         std::ofstream to(file, std::ios::binary | std::ios::trunc);
         to << from.rdbuf();
       }},
      {"renamed over",
       [&] {
         WriteFile(dir.File("save.tmp"), "four, saved by an editor");
         fs::rename(dir.File("save.tmp"), file);
       }},
      {"removed", [&] { fs::remove(file); }},
      {"created again", [&] { WriteFile(file, "five"); }},
      {"attributes of another file", [&] { fs::permissions(other, fs::perms::owner_write, fs::perm_options::remove); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    SleepMilliseconds(50);
    watch.Rearm();
    SleepMilliseconds(50);
    EXPECT_FALSE(watch.Signalled());
    step.change();
    EXPECT_TRUE(WaitSignalled(watch, 10000));
  }
  fs::permissions(other, fs::perms::owner_write, fs::perm_options::add);
}

#if !defined(_WIN32)
// A writer that created or truncated the watched file, or wrote to it, and
// has not closed it, is at work: the file may be half written. Its close
// ends that; so do a file renamed over it and its removal. A new name that
// is a link, or a second name of a whole file, is no writer's work; nor is
// a file opened for writing that has not been written yet (it is whole).
TEST(OsWatch, AWriterIsAtWorkFromItsFirstWriteUntilItClosesTheFile) {
  TempDir dir;
  const std::string file = dir.File("Common Scenario.snr");
  struct Case {
    const char* name;
    bool existsBefore;
    // Starts the writer, which pauses; returns what ends its work.
    std::function<std::function<void()>()> start;
    bool atWork;
  };
  auto stream = std::make_shared<std::fstream>();
  const auto closing = [stream] { return [stream] { stream->close(); }; };
  const std::vector<Case> cases = {
      {"created, nothing written yet", false,
       [&] {
         stream->open(file, std::ios::out | std::ios::binary);
         return closing();
       },
       true},
      {"truncated", true,
       [&] {
         stream->open(file, std::ios::out | std::ios::binary | std::ios::trunc);
         return closing();
       },
       true},
      {"written half-way", true,
       [&] {
         stream->open(file, std::ios::in | std::ios::out | std::ios::binary);
         *stream << "[Ev";
         stream->flush();
         return closing();
       },
       true},
      {"truncated, then a whole file renamed over it", true,
       [&] {
         stream->open(file, std::ios::out | std::ios::binary | std::ios::trunc);
         return std::function<void()>([&] {
           WriteFile(dir.File("save.tmp"), "[Events]\n");
           fs::rename(dir.File("save.tmp"), file);
           stream->close();
         });
       },
       true},
      {"truncated, then removed", true,
       [&] {
         stream->open(file, std::ios::out | std::ios::binary | std::ios::trunc);
         return std::function<void()>([&] {
           fs::remove(file);
           stream->close();
         });
       },
       true},
      {"opened for writing, nothing written", true,
       [&] {
         stream->open(file, std::ios::in | std::ios::out | std::ios::binary);
         return closing();
       },
       false},
      {"a link made under the name", false,
       [&] {
         WriteFile(dir.File("whole.txt"), "[Events]\n");
         fs::create_symlink(dir.File("whole.txt"), file);
         return std::function<void()>([] {});
       },
       false},
      {"a second name of a whole file", false,
       [&] {
         WriteFile(dir.File("whole.txt"), "[Events]\n");
         fs::create_hard_link(dir.File("whole.txt"), file);
         return std::function<void()>([] {});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(dir.File("whole.txt"), ec);
    if (c.existsBefore) WriteFile(file, "[Events]\n1=1\n");
    DirectoryWatch watch(dir.FsPath().string(), "Common Scenario.snr");
    ASSERT_TRUE(watch.Valid());
    EXPECT_FALSE(watch.WriterAtWork()) << "before the writer starts";
    const std::function<void()> end = c.start();
    SleepMilliseconds(50);
    EXPECT_EQ(watch.WriterAtWork(), c.atWork);
    SleepMilliseconds(100);
    EXPECT_EQ(watch.WriterAtWork(), c.atWork) << "while the writer pauses";
    end();
    ASSERT_TRUE(WaitSignalled(watch, 10000)) << "the change is reported";
    EXPECT_FALSE(watch.WriterAtWork()) << "once the work has ended";
  }
}

// A writer that stays silent (no write, no close) for the silence limit is
// taken as gone: a file written by its path (truncate(2)) shows no close.
TEST(OsWatch, AWriterSilentForTheLimitIsTakenAsGone) {
  TempDir dir;
  const std::string file = dir.File("Common Scenario.snr");
  WriteFile(file, "[Events]\n1=1\n");
  DirectoryWatch watch(dir.FsPath().string(), "Common Scenario.snr", 1000);
  fs::resize_file(file, 3);
  EXPECT_TRUE(watch.WriterAtWork());
  SleepMilliseconds(1500);
  EXPECT_FALSE(watch.WriterAtWork());
}

// A watched name that is a link to a file in another directory: the writes
// of that file count as the name's own. The link pointed elsewhere moves
// the watch along at the next Rearm.
TEST(OsWatch, TheFileALinkLeadsToIsWatchedToo) {
  TempDir dir;
  fs::create_directories(dir.FsPath() / "watched");
  fs::create_directories(dir.FsPath() / "first");
  fs::create_directories(dir.FsPath() / "second");
  const std::string first = (dir.FsPath() / "first" / "a.snr").string();
  const std::string second = (dir.FsPath() / "second" / "b.snr").string();
  const std::string name = (dir.FsPath() / "watched" / "Common Scenario.snr").string();
  WriteFile(first, "one");
  WriteFile(second, "two");
  fs::create_symlink(first, name);
  DirectoryWatch watch((dir.FsPath() / "watched").string(), "Common Scenario.snr");
  ASSERT_TRUE(watch.Valid());
  EXPECT_FALSE(watch.Signalled());

  WriteFile(second, "a file the link does not lead to");
  SleepMilliseconds(200);
  EXPECT_FALSE(watch.Signalled()) << "a file elsewhere";
  WriteFile(first, "written where the link leads");
  EXPECT_TRUE(WaitSignalled(watch, 10000)) << "written in place";
  watch.Rearm();
  {
    std::ofstream writer(first, std::ios::binary | std::ios::app);
    writer << " and more";
    writer.flush();
    EXPECT_TRUE(watch.WriterAtWork()) << "its writer is at work";
  }
  EXPECT_FALSE(watch.WriterAtWork());
  EXPECT_TRUE(WaitSignalled(watch, 10000));

  // Pointed at the second file: the link's own change signals.
  watch.Rearm();
  fs::create_symlink(second, (dir.FsPath() / "watched" / "link.tmp").string());
  fs::rename(dir.FsPath() / "watched" / "link.tmp", name);
  EXPECT_TRUE(WaitSignalled(watch, 10000)) << "the link replaced";
  watch.Rearm();
  WriteFile(first, "the file it led to before");
  SleepMilliseconds(200);
  EXPECT_FALSE(watch.Signalled()) << "the file it no longer leads to";
  WriteFile(second, "the file it leads to now");
  EXPECT_TRUE(WaitSignalled(watch, 10000));
}
#endif

TEST(OsWatch, MissingDirectoryGivesNoWatch) {
  TempDir dir;
  DirectoryWatch watch(dir.File("missing"));
  EXPECT_FALSE(watch.Valid());
  EXPECT_FALSE(watch.Signalled());
  watch.Rearm();
}

// ------------------------------------------------------------------ floating point

// Division by zero, overflow and an invalid operation, in doubles and (on
// x86) in the x87 unit: each traps where that exception is unmasked.
double RaiseEveryException() {
  volatile double zero = 0.0;
  volatile double big = 1e308;
  double total = 1.0 / zero;
  total += big * big;
  const volatile double invalid = zero / zero;
#if defined(__i386__) || defined(__x86_64__)
  volatile long double wide = 1.0L;
  wide = wide / static_cast<long double>(zero);
  total += static_cast<double>(wide);
#endif
  // Infinity: the invalid result only counts as a flag.
  return invalid != invalid ? total : 0.0;
}

// True when the x87 unit rounds to 64 bits: 1 + 2^-60 is then not 1.
#if defined(__i386__) || defined(__x86_64__)
bool X87HasSixtyFourBits() {
  volatile long double one = 1.0L;
  volatile long double tiny = 0x1p-60L;
  const long double sum = one + tiny;
  return sum != one;
}
#endif

TEST(OsFloat, ScopeComputesInOursAndGivesTheHostItsOwnBack) {
  const FloatEnvironmentScope testThread;  // puts this thread back when the test ends
  UseHostileFloatEnvironment();
  const FloatEnvironmentState host = CurrentFloatEnvironment();
  {
    const FloatEnvironmentScope scope;
    EXPECT_NE(CurrentFloatEnvironment(), host);
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_FALSE(X87HasSixtyFourBits());
#endif
    // Under the host's settings this would trap and end the program.
    EXPECT_EQ(RaiseEveryException(), RaiseEveryException());
    EXPECT_NE(CurrentFloatEnvironment().sseFlags, 0u) << "the flags were raised inside";
  }
  // Settings and flags exactly as the host left them: nothing pending.
  EXPECT_EQ(CurrentFloatEnvironment(), host);
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_TRUE(X87HasSixtyFourBits());
#endif
}

TEST(OsFloat, OwnEnvironmentMasksEverythingAndRoundsToDouble) {
  const FloatEnvironmentScope testThread;
  UseHostileFloatEnvironment();
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_TRUE(X87HasSixtyFourBits());
#endif
  UseOwnFloatEnvironment();
  const FloatEnvironmentState own = CurrentFloatEnvironment();
  EXPECT_EQ(own.x87Flags, 0u);
  EXPECT_EQ(own.sseFlags, 0u);
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_FALSE(X87HasSixtyFourBits());
#endif
  const double inf = RaiseEveryException();
  EXPECT_GT(inf, 1e308);
  // The same settings whatever the thread had before.
  UseOwnFloatEnvironment();
  EXPECT_EQ(CurrentFloatEnvironment(), own);
}

TEST(OsFloat, HasOwnEnvironmentTellsOursFromAnyOtherSettingsButIgnoresFlags) {
  const FloatEnvironmentScope testThread;
  UseOwnFloatEnvironment();
  EXPECT_TRUE(HasOwnFloatEnvironment());
  // Raised flags are not settings: computing goes on as before.
  static_cast<void>(RaiseEveryException());
  EXPECT_TRUE(HasOwnFloatEnvironment());
  UseHostileFloatEnvironment();
  EXPECT_FALSE(HasOwnFloatEnvironment());
  UseOwnFloatEnvironment();
  // Rounding alone, on its own unit or on both.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  EXPECT_FALSE(HasOwnFloatEnvironment());
  UseOwnFloatEnvironment();
  EXPECT_TRUE(HasOwnFloatEnvironment());
}

TEST(OsFloat, ScopesNestAndEachPutsBackWhatItFound) {
  const FloatEnvironmentScope testThread;
  UseHostileFloatEnvironment();
  const FloatEnvironmentState host = CurrentFloatEnvironment();
  {
    const FloatEnvironmentScope outer;
    const FloatEnvironmentState inside = CurrentFloatEnvironment();
    {
      const FloatEnvironmentScope inner;
      static_cast<void>(RaiseEveryException());
    }
    EXPECT_EQ(CurrentFloatEnvironment(), inside);
  }
  EXPECT_EQ(CurrentFloatEnvironment(), host);
}

}  // namespace
}  // namespace kestrova::os

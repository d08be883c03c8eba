// Tests of the operating-system interface; the same file runs natively and,
// for the Windows build, under Wine.
#include "os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrova::os {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() / ("kestrova-os-" + std::string(info->name()) + "-" +
                                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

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

TEST(OsFiles, ExistenceOfFilesAndDirectories) {
  TempDir dir;
  const std::string file = dir.File("a.snr");
  EXPECT_FALSE(FileExists(file));
  WriteFile(file, "x");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(FileExists(dir.Path().string()));
  EXPECT_TRUE(DirectoryExists(dir.Path().string()));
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
}

TEST(OsProcess, IniValuesFollowTheProfileRules) {
  TempDir dir;
  const std::string ini = dir.File("Host.ini");
  WriteFile(ini,
            "[Other]\r\nKestrova.dll=wrong\r\n"
            "[debug]\r\n  kestrova.DLL  =   server=10.0.0.1;level=3   \r\n"
            "Empty=\r\n"
            "Long=" + std::string(3000, 'x') + "\r\n");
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
  DirectoryWatch watch(dir.Path().string());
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

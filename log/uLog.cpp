#include "uLog.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "osGuard.h"
#include "scnPlugins.h"

namespace kestrova {

std::string HostExeName;
std::string ModuleFileName;

namespace {

// The plug-in's log and the lock that guards the pointer to it (not the
// writes, which the log serialises itself). Never destroyed: a worker that
// the host left running when its process ends still writes its last lines
// while exit destroys static objects, and must find the log where it was
// (Finalize_Plugin, or the exit step, closes it once the worker is done).
std::mutex& PluginLogLock() {
  static os::NeverDestroyed<std::mutex> lock;
  return lock.Get();
}
std::shared_ptr<tUniLog>& PluginLogSlot() {
  static os::NeverDestroyed<std::shared_ptr<tUniLog>> slot;
  return slot.Get();
}

void AppendDigits(std::string& out, int value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  if (value < 0) out += '-';
  out += digits;
}

bool SameLetter(char a, char upper) { return a == upper || a == static_cast<char>(upper - 'A' + 'a'); }

// Days from 1 January 1970 of a proleptic Gregorian date.
long long DaysFromCivil(long long year, long long month, long long day) {
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Quoted text of a pattern cannot hold the quote that encloses it; close the
// quote, give the quote character in the other kind of quotes, and reopen.
std::string EscapeForDoubleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '"') {
      out += "\"'\"'\"";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::string FormatLogTimeStamp(const os::LocalTime& time, std::string_view timeSeparator) {
  std::string stamp;
  stamp.reserve(13);
  AppendDigits(stamp, time.hour, 2);
  stamp += timeSeparator;
  AppendDigits(stamp, time.minute, 2);
  stamp += timeSeparator;
  AppendDigits(stamp, time.second, 2);
  stamp += '.';
  AppendDigits(stamp, time.millisecond, 3);
  stamp += ' ';
  return stamp;
}

std::string FormatLogFileName(std::string_view pattern, const os::LocalTime& time) {
  std::string out;
  out.reserve(pattern.size() + 16);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = pattern.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
      continue;
    }
    char letter = 0;
    for (const char candidate : {'Y', 'M', 'D', 'H'}) {
      if (SameLetter(c, candidate)) letter = candidate;
    }
    if (letter == 0) {
      out += c;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() && SameLetter(pattern[i + run], letter)) ++run;
    i += run;
    const int width = run >= 2 ? 2 : 1;
    switch (letter) {
      case 'Y':
        if (run >= 3) {
          AppendDigits(out, time.year, 4);
        } else {
          AppendDigits(out, time.year % 100, 2);
        }
        break;
      case 'M':
        AppendDigits(out, time.month, width);
        break;
      case 'D':
        AppendDigits(out, time.day, width);
        break;
      default:
        AppendDigits(out, time.hour, width);
        break;
    }
  }
  return out;
}

std::string BuildLogFileNamePattern(std::string_view hostDirectory, std::string_view moduleFileName) {
  const char separator = os::PathSeparator();
  std::string pattern;
  pattern += '"';
  pattern += EscapeForDoubleQuotes(hostDirectory);
  pattern += "Logs";
  pattern += separator;
  pattern += "\"YYYY\"_\"MM\"_\"DD\"";
  pattern += separator;
  pattern += "\"HH\"_";
  pattern += EscapeForDoubleQuotes(moduleFileName);
  pattern += ".log\"";
  return pattern;
}

double OleDateOf(const os::LocalTime& time) {
  const long long days = DaysFromCivil(time.year, time.month, time.day) - DaysFromCivil(1899, 12, 30);
  const long long milliseconds =
      ((static_cast<long long>(time.hour) * 60 + time.minute) * 60 + time.second) * 1000 + time.millisecond;
  return static_cast<double>(days) + static_cast<double>(milliseconds) / 86400000.0;
}

bool ForceLogDirectories(std::string_view directory) {
  if (directory.empty()) throw std::runtime_error("Unable to create directory");
  std::string dir(directory);
  if (dir.back() == os::PathSeparator()) dir.pop_back();
  if (dir.size() < 3 || os::DirectoryExists(dir) || os::DirectoryOf(dir) == dir) return true;
  return ForceLogDirectories(os::DirectoryOf(dir)) && os::CreateOneDirectory(dir);
}

// ---------------------------------------------------------------- tFileLog

tFileLog::tFileLog(std::string fileName) : FileName(std::move(fileName)), clock_(&os::Now) {}

std::string tFileLog::GetFileName() { return FileName; }

void tFileLog::SetClock(tLogClock clock) { clock_ = clock ? std::move(clock) : tLogClock(&os::Now); }

os::LocalTime tFileLog::CurrentTime() const { return clock_(); }

bool tFileLog::AddMessage(std::string_view message) {
  EnterLock();
  struct Leaver {
    tFileLog& log;
    ~Leaver() { log.LeaveLock(); }
  } leaver{*this};

  const std::string fileName = GetFileName();
  if (fileName.empty()) return false;

  std::string line = FormatLogTimeStamp(CurrentTime(), os::TimeSeparator());
  // Cut the message, not the line: a line that lost its CR LF would run
  // into the next one.
  const std::size_t room = kMaxLogLineBytes - 2 > line.size() ? kMaxLogLineBytes - 2 - line.size() : 0;
  if (line.size() > kMaxLogLineBytes - 2) line.resize(kMaxLogLineBytes - 2);
  line.append(message.substr(0, room));
  line += "\r\n";
  return os::AppendToFile(fileName, line);
}

// ---------------------------------------------------------------- tTimeSeparatedFileLog

tTimeSeparatedFileLog::tTimeSeparatedFileLog(std::string pattern)
    : tFileLog(std::string()), FileNamePattern(std::move(pattern)) {}

std::string tTimeSeparatedFileLog::GetFileName() {
  std::string path = FormatLogFileName(FileNamePattern, CurrentTime());
  if (ForceLogDirectories(os::DirectoryOf(path))) {
    FileName = std::move(path);
  } else {
    FileName.clear();
  }
  return FileName;
}

// ---------------------------------------------------------------- tUniLog

tUniLog::tUniLog(std::string pattern, const std::string& settings, const std::string& libraryFileName)
    : tTimeSeparatedFileLog(std::move(pattern)), hostExeName_(HostExeName), moduleFileName_(ModuleFileName) {
  if (!settings.empty()) ConnectLogLibrary(settings, libraryFileName);
}

tUniLog::~tUniLog() {
  if (FinalizeProc != nullptr) {
    // Closing the log swallows every failure: a library that raises here
    // must not end the host (a destructor that lets a failure out calls
    // std::terminate).
    os::GuardedQuietly([this] { FinalizeProc(); });
    UnloadLibrary(LibHandle);
  }
}

void tUniLog::ConnectLogLibrary(const std::string& settings, const std::string& libraryFileName) {
  LibHandle = LoadLibraryFromHostDir(libraryFileName);
  if (!LibHandle.Loaded()) return;
  // Entry addresses come back untyped; their types are the library contract.
  InitProc = reinterpret_cast<tLogInitProc>(GetLibraryProc(LibHandle, kLogInitEntry));
  FinalizeProc = reinterpret_cast<tLogFinalizeProc>(GetLibraryProc(LibHandle, kLogFinalizeEntry));
  MessageProc = reinterpret_cast<tLogMessageProc>(GetLibraryProc(LibHandle, kLogMessageEntry));
  if (InitProc == nullptr || FinalizeProc == nullptr || MessageProc == nullptr) {
    InitProc = nullptr;
    FinalizeProc = nullptr;
    MessageProc = nullptr;
    UnloadLibrary(LibHandle);
    return;
  }
  // Forwarding is on whatever the library answers; a library that raises
  // instead of answering is let go, and the lines go to the files.
  const bool started = os::Guarded(
      [&] {
        static_cast<void>(InitProc(settings.c_str(), kLogClientInitNumber));
        return true;
      },
      [](std::exception_ptr) noexcept { return false; });
  if (started) return;
  InitProc = nullptr;
  FinalizeProc = nullptr;
  MessageProc = nullptr;
  UnloadLibrary(LibHandle);
}

bool tUniLog::Forward(double time, std::string_view message) {
  if (MessageProc == nullptr) return false;
  const std::string text(message);
  // The client's sub-log argument stays empty: the plug-in keeps one log.
  // A line whose forwarding raises is taken as refused: it goes to the files.
  return os::Guarded(
      [&] { return MessageProc(time, hostExeName_.c_str(), moduleFileName_.c_str(), "", text.c_str()) != 0; },
      [](std::exception_ptr) noexcept { return false; });
}

bool tUniLog::AddMessage(std::string_view message) {
  if (Forwarding() && Forward(OleDateOf(CurrentTime()), message)) return true;
  return tTimeSeparatedFileLog::AddMessage(message);
}

// ---------------------------------------------------------------- facade

std::string LogSettingsFileName(std::string_view hostExecutablePath) {
  const std::string name = os::FileNameOf(hostExecutablePath);
  const std::size_t dot = name.rfind('.');
  const std::size_t keep = hostExecutablePath.size() - (dot == std::string::npos ? 0 : name.size() - dot);
  std::string path(hostExecutablePath.substr(0, keep));
  path += ".ini";
  return path;
}

std::string ReadLogSettings() {
  return os::ReadIniString(LogSettingsFileName(os::ExecutablePath()), "Debug", ModuleFileName, "");
}

std::shared_ptr<tUniLog> CurrentPluginLog() {
  const std::lock_guard<std::mutex> guard(PluginLogLock());
  return PluginLogSlot();
}

void InstallPluginLog(std::shared_ptr<tUniLog> log) {
  std::shared_ptr<tUniLog> old;
  {
    const std::lock_guard<std::mutex> guard(PluginLogLock());
    old = std::exchange(PluginLogSlot(), std::move(log));
  }
  // The old log (and with it a log-client library) goes outside the lock.
  old.reset();
}

void OpenPluginLog() {
  // The plug-in works on without a log; the next Init_Plugin tries again.
  os::GuardedQuietly([] {
    if (CurrentPluginLog()) return;
    const std::string hostExecutable = os::ExecutablePath();
    // Written only when they change: a worker that outlived an earlier log
    // may be reading them.
    if (const std::string name = os::FileNameOf(hostExecutable); name != HostExeName) HostExeName = name;
    if (const std::string name = os::FileNameOf(GetOwnModuleFileName()); name != ModuleFileName) ModuleFileName = name;
    if (ModuleFileName.empty()) return;
    const std::string pattern = BuildLogFileNamePattern(os::DirectoryOf(hostExecutable), ModuleFileName);
    const std::string settings = ReadLogSettings();
    InstallPluginLog(std::make_shared<tUniLog>(pattern, settings));
  });
}

void ClosePluginLog() {
  // Shutting the log down never disturbs the plug-in.
  os::GuardedQuietly([] { InstallPluginLog(nullptr); });
}

bool LogMessage(std::string_view message) {
  // A line that cannot be written is lost; the caller is not disturbed.
  return os::Guarded(
      [&] {
        if (const std::shared_ptr<tUniLog> log = CurrentPluginLog()) {
          static_cast<void>(log->AddMessage(message));
          return true;
        }
        return false;
      },
      [](std::exception_ptr) noexcept { return false; });
}

}  // namespace kestrova

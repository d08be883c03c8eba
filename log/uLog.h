// The plug-in's log: the log classes (a file log, an hourly file log, and the
// hourly log that first offers every line to the log-client library), the
// plug-in's one log object and LogMessage, the one function through which
// every part writes a line.
//
// Threads: the writers of a log object may be called from any thread; they
// serialise their file writes on the object's lock. Construction,
// destruction and SetClock happen while no other thread uses the object.
// LogMessage may be called from any thread, also while another thread opens
// or closes the plug-in's log; OpenPluginLog and ClosePluginLog run on the
// host thread inside Init_Plugin and Finalize_Plugin, one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "os.h"
#include "uLogClient.h"

namespace kestrova {

// A written line, its CR LF included, never exceeds this many bytes; longer
// messages are cut so that the line still ends with CR LF.
inline constexpr std::size_t kMaxLogLineBytes = 8191;

// The time stamp in front of a line: "HH:NN:SS.ZZZ " with the given time
// separator between hours, minutes and seconds.
std::string FormatLogTimeStamp(const os::LocalTime& time, std::string_view timeSeparator);

// Evaluates a file-name pattern at the given time. Text between double (or
// single) quotes is copied without the quotes; YYYY gives the four-digit
// year (YY two digits), MM the month, DD the day, HH the hour, each two
// digits (a single letter: without leading zero); letters are matched
// regardless of case and M always means the month. Everything else is
// copied as it is. An unclosed quote runs to the end of the pattern.
std::string FormatLogFileName(std::string_view pattern, const os::LocalTime& time);

// The pattern of the plug-in's hourly files: <hostDirectory>Logs/YYYY_MM_DD/
// HH_<moduleFileName>.log, with the platform's directory separator.
// hostDirectory ends with a separator. Quotes inside the two texts are
// escaped so that the texts are always taken literally.
std::string BuildLogFileNamePattern(std::string_view hostDirectory, std::string_view moduleFileName);

// Days since 30 December 1899, the fraction being the time of day (an OLE
// Automation date), to the millisecond.
double OleDateOf(const os::LocalTime& time);

// Makes sure the directory exists, creating every missing level from the
// outermost down. Throws std::runtime_error("Unable to create directory")
// for an empty path; false when a level cannot be created. A path shorter
// than three characters after one trailing delimiter is dropped, or a root,
// counts as present.
bool ForceLogDirectories(std::string_view directory);

// The source of local time for stamps, file names and the log client.
using tLogClock = std::function<os::LocalTime()>;

// The root of the log classes: owns the lock that serialises the writers.
class tCustomLog {
 public:
  tCustomLog() = default;
  virtual ~tCustomLog() = default;
  tCustomLog(const tCustomLog&) = delete;
  tCustomLog& operator=(const tCustomLog&) = delete;

  // Appends a time-stamped line; true when the line was written.
  virtual bool AddMessage(std::string_view message) = 0;

  // Enter and leave the lock (recursive: the holder may enter again).
  void EnterLock() { Lock.Enter(); }
  void LeaveLock() { Lock.Leave(); }

 private:
  os::RecursiveLock Lock;
};

// Appends lines to one file. Each line is written by its own open, seek to
// end, single write and close, so a file deleted between lines is simply
// created again; the directory must exist. A message longer than fits is cut
// so that the line, its CR LF included, has kMaxLogLineBytes bytes.
// AddMessage returns false when nothing was written (no file name, the file
// cannot be opened or another writer holds it); the line is then lost.
class tFileLog : public tCustomLog {
 public:
  explicit tFileLog(std::string fileName);
  ~tFileLog() override = default;

  // Time stamp, message, CR LF.
  bool AddMessage(std::string_view message) override;
  // The file that the next line goes to.
  virtual std::string GetFileName();

  // Replaces the local clock (tests use a fixed or stepping one). Call before
  // the log is used from other threads.
  void SetClock(tLogClock clock);

 protected:
  os::LocalTime CurrentTime() const;

  // The name computed last (hourly logs) or given at construction.
  std::string FileName;

 private:
  tLogClock clock_;
};

// A file log whose file name is the pattern (see FormatLogFileName)
// evaluated anew for every line; the file's directory is created when
// missing. With the plug-in's pattern: one file per hour, one directory per
// day. GetFileName throws std::runtime_error when the evaluated name has no
// directory part; the writer passes that on with its lock released.
class tTimeSeparatedFileLog : public tFileLog {
 public:
  explicit tTimeSeparatedFileLog(std::string pattern);
  ~tTimeSeparatedFileLog() override = default;

  // Evaluates the pattern now, creates the directory, remembers the name in
  // FileName; empty when the directory cannot be created.
  std::string GetFileName() override;

 private:
  std::string FileNamePattern;
};

// The hourly file log that first offers every line to the log-client
// library, when the settings are not empty and the library exports all three
// entries. A line the library takes goes to no file; a line it refuses is
// also written to the hourly file. The library is initialised once in the
// constructor and finalised and unloaded by the destructor, which swallows
// whatever "DLL_Finalize" raises. Calls into the library are made outside
// the lock: the library must accept several threads at once. The host and
// module names passed with every line are HostExeName and ModuleFileName as
// they were when the log was made.
class tUniLog : public tTimeSeparatedFileLog {
 public:
  // libraryFileName is the log-client library (tests name a full path).
  tUniLog(std::string pattern, const std::string& settings, const std::string& libraryFileName = kLogClientLibraryName);
  ~tUniLog() override;

  bool AddMessage(std::string_view message) override;

  // True when lines are offered to the log-client library.
  bool Forwarding() const { return MessageProc != nullptr; }

 private:
  void ConnectLogLibrary(const std::string& settings, const std::string& libraryFileName);
  // True when the library took the line.
  bool Forward(double time, std::string_view message);

  std::string hostExeName_;
  std::string moduleFileName_;
  os::LibraryHandle LibHandle;
  tLogInitProc InitProc = nullptr;
  tLogFinalizeProc FinalizeProc = nullptr;
  tLogMessageProc MessageProc = nullptr;
};

// The plug-in's one log; none before OpenPluginLog and after ClosePluginLog.
// A writer holds its own reference while it writes, so that a log closed by
// another thread meanwhile goes away after its last line, not during it.
std::shared_ptr<tUniLog> CurrentPluginLog();
// Puts `log` in place of the plug-in's log (tests install logs of their own).
void InstallPluginLog(std::shared_ptr<tUniLog> log);
// File names without directory of the host's executable and of the plug-in's
// own module, passed with every line to the log-client library. Set by
// OpenPluginLog.
extern std::string HostExeName;
extern std::string ModuleFileName;

// The host executable's path with its extension replaced by ".ini"
// (appended when it has none).
std::string LogSettingsFileName(std::string_view hostExecutablePath);

// Sets up the plug-in's log unless it exists already. Never fails.
void OpenPluginLog();
// Shuts the log down (finalising a log-client library). Never fails.
void ClosePluginLog();
// The log-client settings: section "Debug", key ModuleFileName of the host
// executable's INI file; empty when missing.
std::string ReadLogSettings();
// Writes a time-stamped line; true when a log exists and no error occurred
// (not necessarily that the line reached a file).
bool LogMessage(std::string_view message);

}  // namespace kestrova

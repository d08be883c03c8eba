// What only tests need of the operating system: a file held by another
// writer, a file size limit, a named pipe, a thread ended at once and the
// floating-point settings that some hosts leave on their threads. Built in
// a target of its own (kestrova_platform_testing) that the library never
// links. Each call acts on the calling thread or on files only: any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os.h"

namespace kestrova::os {

// holds a file open for writing the way another program would,
// so that ReadWholeFile and AppendToFile are refused until it is released.
class FileWriteHold {
 public:
  explicit FileWriteHold(const std::string& path);
  ~FileWriteHold();
  FileWriteHold(const FileWriteHold&) = delete;
  FileWriteHold& operator=(const FileWriteHold&) = delete;
  bool Held() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// while it lives, files of this process cannot grow beyond
// `bytes` (a write that crosses the limit is cut short, as on a full disk).
// Valid() is false where the system has no such limit (Windows).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Valid() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// creates a named pipe (POSIX only; false elsewhere).
bool CreateFifo(const std::string& path);

// ends the calling thread at once, as a host's code might
// (pthread_exit, which unwinds the thread's frames; ExitThread, which does
// not).
[[noreturn]] void ExitCurrentThread();

// the calling thread's settings and exception flags, to compare
// before and after a call. The x87 fields are 0 where there is no x87 unit.
struct FloatEnvironmentState {
  std::uint32_t x87Control = 0;
  std::uint32_t x87Flags = 0;
  std::uint32_t sseControl = 0;  // or the settings of the only unit there is
  std::uint32_t sseFlags = 0;
  bool operator==(const FloatEnvironmentState&) const = default;
};
FloatEnvironmentState CurrentFloatEnvironment();

// what some hosts leave on their threads: invalid operation,
// division by zero and overflow raise an exception, the x87 unit rounds to
// 64 bits; exception flags cleared.
void UseHostileFloatEnvironment();

}  // namespace kestrova::os

// The operating-system interface: everything Kestrova needs from Windows or
// POSIX, behind one set of declarations. os_win.cpp and os_posix.cpp are the
// only files that include windows.h or POSIX headers; CMake picks one.
//
// Thread use: every function may be called from any thread. Objects
// (RecursiveLock, Semaphore, Thread, DirectoryWatch, LibraryHandle) are safe
// to use from several threads only where their comment says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#endif

namespace kestrova::os {

// ---------------------------------------------------------------- failures
// What unwinds a thread that calls pthread_exit or is cancelled (glibc's
// forced unwind). It passes through every frame like an exception; a
// catch-all that sees it must rethrow it, or the process is aborted: the
// guard of osGuard.h does, and is the catch-all to use.
// Windows ends such a thread without unwinding: there the type is never
// thrown.
#if defined(__GLIBCXX__) && !defined(_WIN32)
using ThreadExitUnwind = abi::__forced_unwind;
#else
struct ThreadExitUnwind {};
#endif

// ---------------------------------------------------------------- text
// Texts are single-byte text in the ANSI code page. Windows applies the
// system's code page; the POSIX build applies ASCII plus the letters of
// Windows code page 1251 (Cyrillic), because scenario files are single-byte.
std::string UpperCase(std::string_view text);
// True when both texts are equal after upper-casing.
bool SameText(std::string_view a, std::string_view b);

// ---------------------------------------------------------------- files
// Path separator that this platform writes ('\\' on Windows, '/' on POSIX).
char PathSeparator();
// The characters that end the directory part of a path on this platform:
// "\\", "/" and the drive colon ("C:x") on Windows; "/" on POSIX, where a
// backslash or a colon is an ordinary character of a name.
std::string_view DirectoryDelimiters();
// Everything up to and including the last directory delimiter; empty when
// there is none.
inline std::string DirectoryOf(std::string_view path) {
  const std::size_t last = path.find_last_of(DirectoryDelimiters());
  return std::string(path.substr(0, last == std::string_view::npos ? 0 : last + 1));
}
// Everything after the last directory delimiter.
inline std::string FileNameOf(std::string_view path) {
  const std::size_t last = path.find_last_of(DirectoryDelimiters());
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}
// True when the path names an existing file (not a directory). A file that
// another process holds open or locked still counts.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one directory level; the parent must exist. True on success.
bool CreateOneDirectory(const std::string& path);

// What identifies one version of a file: a file replaced, rewritten or
// grown shows a different value.
struct FileVersion {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // last write time, in the system's finest unit
  std::uint64_t id = 0;       // which file (inode and device, or file index)
  bool operator==(const FileVersion&) const = default;
};
// The version of the file at `path` now (exists false when there is none).
FileVersion VersionOf(const std::string& path);

// Why ReadWholeFile failed, besides the system's text.
enum class ReadFailure {
  kNone,
  kSystem,      // open or read failed: the system's text says why
  kNotRegular,  // a directory, pipe, device or socket
  kTooLarge,    // more than the given limit of bytes
  kChanging,    // written, replaced or resized while it was read
  kHeld,        // another writer holds it (Windows: open for writing;
                // POSIX: the lock of a writer of this project)
};

// Reads the whole file while refusing other writers (Windows: share-read
// only; POSIX: a shared advisory lock that AppendToFile respects). Only a
// regular file of at most `maxBytes` bytes is read; a pipe or device is
// never waited on. A file whose size, modification time or identity changes
// while it is read counts as being written and is refused. On failure
// returns false, sets `error` to a text that says why (the system's text
// where the system refused) and `failure` (when given) to the kind.
// `version` (when given) receives the version that was read.
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error,
                   std::uint64_t maxBytes = std::uint64_t{1} << 40, ReadFailure* failure = nullptr,
                   FileVersion* version = nullptr);

// What a ReadWholeFile of the file would meet now, found without reading
// it: kNone when nothing stops the read; a file that changes while it is
// read cannot be told this way.
ReadFailure ProbeRead(const std::string& path, std::uint64_t maxBytes);

// Appends `bytes` to the file, whole or not at all: opened for writing with
// others allowed to read, created when missing, positioned at the end,
// closed again. A write that the system cuts short (a full disk, a file
// size limit) is taken back, so that no partial line is left for the next
// one to join. Refuses (returns false) while another writer or a
// ReadWholeFile holds it. The directory must exist.
bool AppendToFile(const std::string& path, std::string_view bytes);

// ---------------------------------------------------------------- process
// Full path of the running program's executable (empty on failure).
std::string ExecutablePath();
// Full path of the module that contains this code: the plug-in library when
// linked into it, the program otherwise (empty on failure).
std::string OwnModuleFileName();

// Reads one value of an INI file with the rules of the Windows profile
// reader: section and key matched ignoring case, blanks around the value
// dropped, `fallback` for a missing file, section or key, at most 2047
// characters.
std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback);

// ---------------------------------------------------------------- time
struct LocalTime {
  int year = 0, month = 0, day = 0;  // 1-based month and day
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime Now();
// Milliseconds on a clock that only moves forward at a steady pace, whatever
// is done to the wall clock. Its origin is arbitrary.
std::int64_t MonotonicMilliseconds();
// The regional time separator (":" where the platform has no such setting).
std::string TimeSeparator();
// Morning and afternoon markers and decimal separator of the calling
// thread's locale ("AM", "PM" and "." on POSIX).
struct LocaleMarkers {
  std::string am, pm, decimal;
};
LocaleMarkers ThreadLocaleMarkers();

// ---------------------------------------------------------------- libraries
// A loaded dynamic library; closed by the destructor. Not thread-safe.
class LibraryHandle {
 public:
  LibraryHandle() = default;
  // Loads by the system's usual search (LoadLibraryA / dlopen).
  static LibraryHandle Open(const std::string& name);
  ~LibraryHandle();
  LibraryHandle(LibraryHandle&& other) noexcept;
  LibraryHandle& operator=(LibraryHandle&& other) noexcept;
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  void Close();
  // The system's text for the last load failure (kept by Open).
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// ---------------------------------------------------------------- threads
// A lock that the holding thread may enter again (a critical section).
class RecursiveLock {
 public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;
  void Enter();
  void Leave();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class LockGuard {
 public:
  explicit LockGuard(RecursiveLock& lock) : lock_(lock) { lock_.Enter(); }
  ~LockGuard() { lock_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  RecursiveLock& lock_;
};

// An unnamed counting semaphore. Release and Wait may be called from any
// thread.
class Semaphore {
 public:
  Semaphore(long initial, long maximum);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  bool Valid() const;
  // Adds one unit; false when the maximum would be passed or on failure.
  bool Release();
  // Takes one unit, waiting at most `milliseconds` (0 only tests). False on
  // time-out or failure.
  bool Wait(unsigned milliseconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An operating-system thread running `body` once. The thread starts in
// Start(), so its owner can finish building itself first; Join() blocks
// until the body has returned. The destructor joins a thread still running.
// The body may destroy the Thread object that runs it (its owner may free
// itself on its own thread): a Thread never joins itself. Join() (and so the
// destructor) called on the thread itself detaches it instead, and the
// thread releases what it holds when it ends.
//
// A thread started from a library holds that library loaded while it runs,
// so that a host that unloads the library without stopping the thread
// first never takes the code away beneath it: the unload then only drops
// the host's reference. Windows gives the reference back as the thread's
// last act (FreeLibraryAndExitThread); POSIX has no such call, so there
// Join() gives it back once the thread has ended, and a thread that is
// detached (Detach, or Join on itself) keeps the library loaded for the
// rest of the process.
class Thread {
 public:
  Thread();
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  bool Start(std::function<void()> body);
  void Join();
  // Gives the thread up without waiting for it: it runs on and ends by
  // itself, and nobody joins it. For the end of the process, where waiting
  // for a thread that may never end is not an option.
  void Detach();
  bool Running() const { return started_; }
  // True when called on this thread.
  bool IsCurrent() const;
  // Called on this thread: keeps the module (library) that holds this code
  // loaded until the thread has left it, so that a host may unload the
  // library while the thread still runs its last instructions. Windows
  // releases the module as the thread's last act (FreeLibraryAndExitThread);
  // POSIX has no such call, so there the module stays loaded for the rest of
  // the process. False when the module could not be held.
  bool KeepModuleUntilExit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool started_ = false;
};

// How long a writer that was seen writing the watched file may stay silent
// (no write, no close) before it is taken as gone (ms).
inline constexpr std::int64_t kWriterSilenceLimitMs = 60000;

// Watches one directory (not its subdirectories) for attribute changes of
// any file in it and, when `fileName` is given, for the changes of that one
// file that a writer or an editor makes: a completed write, a file created,
// removed, renamed, or renamed or copied over it. (Windows reports the
// second kind for any file of the directory; the watch then looks whether
// that file's version changed.) When the name is a link to a file in
// another directory (POSIX), the changes of the file it leads to count as
// well; the link is followed again at every Rearm. Used by one thread.
class DirectoryWatch {
 public:
  explicit DirectoryWatch(const std::string& directory, const std::string& fileName = std::string(),
                          std::int64_t writerSilenceLimitMs = kWriterSilenceLimitMs);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;
  bool Valid() const;
  // Tests without waiting whether a change was reported since the last
  // Rearm. Stays true until Rearm.
  bool Signalled();
  // Asks for the next change notification.
  void Rearm();
  // True while the watched file is known to be half written: since it was
  // last created, truncated or written, its writer has not closed it (and
  // has not been silent for the silence limit). POSIX only, where readers
  // cannot keep writers out; Windows gives false, as its reads refuse a
  // file that a writer holds (ReadFailure::kHeld). A writer that opened the
  // file before the watch began and has not written since is not seen.
  bool WriterAtWork();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For programs, never the plug-in (it installs process-wide handlers):
// while it lives, a request from outside to end the process (SIGINT,
// SIGTERM and SIGHUP on POSIX, unless the process was started with them
// ignored; Ctrl+C, Ctrl+Break, closing the console, log-off and shut-down on
// Windows) first runs `cleanup` once, on a thread of its own, and then ends
// the process as the request would have (POSIX: the signal's default
// action, so the parent sees the signal). `cleanup` runs while the other
// threads go on, so it must not wait for them. At most one lives at a time;
// the destructor puts the previous handlers back. Construct and destroy on
// one thread.
class TerminationCleanup {
 public:
  explicit TerminationCleanup(std::function<void()> cleanup);
  ~TerminationCleanup();
  TerminationCleanup(const TerminationCleanup&) = delete;
  TerminationCleanup& operator=(const TerminationCleanup&) = delete;
  // False when the handlers could not be installed.
  bool Valid() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sleeps the calling thread.
void SleepMilliseconds(unsigned milliseconds);

// ---------------------------------------------------------------- process end
// Registers `action` to run when the process ends through exit() or a
// return from main, while the process's other threads still run: POSIX
// runs it among the exit handlers (or when this library is unloaded, if
// that comes first). True when registered. Windows ends every other thread
// of the process before a library hears of the end (DLL_PROCESS_DETACH),
// so nothing would be left to stop and no lock or wait could be trusted
// there: nothing is registered and the result is false.
bool AtProcessExit(void (*action)());

// Storage for an object that is built on first use and never destroyed:
// its destructor runs neither at exit nor when the library is unloaded.
// For what a thread of the library may still use while the process ends:
// the order in which exit destroys the objects of the host, of this
// library and of the libraries it loaded is nobody's to choose, and a
// thread stuck in a host's callback can outlive every exit step. The
// storage is the object's own (no allocation), so nothing of it is left
// behind once the library's memory goes. Used as a function-local static.
template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

// Fills `bytes` with random bytes from the system's generator (falling back
// to clocks and addresses where it fails), for keys that outside input
// cannot guess.
void RandomBytes(void* bytes, std::size_t count);

// ---------------------------------------------------------------- floating point
// Kestrova computes in one floating-point environment on every platform:
// double precision, round to nearest, every exception masked (none traps),
// no flush to zero. That is what makes every platform read a decimal to the
// same double. Host threads may be set otherwise (some hosts unmask
// exceptions and set the x87 unit to 64-bit precision), and the host's
// callback or log client may change the worker's. The i686 build computes
// doubles with SSE2; the x87 settings matter for what the runtime computes
// there and for long double.
//
// Thread use: each function acts on the calling thread only.

#if (defined(__i386__) || defined(_M_IX86)) && !defined(__SSE2_MATH__) && !(defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#error "32-bit x86 builds compute doubles with SSE2 (-msse2 -mfpmath=sse)"
#endif

// Sets Kestrova's environment on the calling thread and clears its
// exception flags.
void UseOwnFloatEnvironment();

// Whether the calling thread's settings (not its exception flags) are
// still the ones UseOwnFloatEnvironment sets. Cheap: a worker checks it
// after foreign code ran on its thread instead of setting them again.
bool HasOwnFloatEnvironment();

// Saves the calling thread's environment and sets Kestrova's; the
// destructor puts the saved one back, settings and exception flags alike,
// so that the caller finds its thread as it left it. For code that runs on
// a host thread.
class FloatEnvironmentScope {
 public:
  FloatEnvironmentScope();
  ~FloatEnvironmentScope();
  FloatEnvironmentScope(const FloatEnvironmentScope&) = delete;
  FloatEnvironmentScope& operator=(const FloatEnvironmentScope&) = delete;

 private:
  alignas(16) unsigned char saved_[64];
};

}  // namespace kestrova::os

// POSIX implementation of the operating-system interface (Linux).
#include "os.h"
#include "osGuard.h"
#include "os_shared.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fenv.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <utility>
#include <semaphore.h>

namespace kestrova::os {

namespace {

// Upper-case table: ASCII plus the letters of Windows code page 1251.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
  for (unsigned c = 0xE0; c <= 0xFF; ++c) t[c] = static_cast<unsigned char>(c - 32);  // а..я
  const unsigned char pairs[][2] = {
      {0xB8, 0xA8},  // ё Ё
      {0x90, 0x80},  // ђ Ђ
      {0x83, 0x81},  // ѓ Ѓ
      {0x9A, 0x8A},  // љ Љ
      {0x9C, 0x8C},  // њ Њ
      {0x9D, 0x8D},  // ќ Ќ
      {0x9E, 0x8E},  // ћ Ћ
      {0x9F, 0x8F},  // џ Џ
      {0xA2, 0xA1},  // ў Ў
      {0xBC, 0xA3},  // ј Ј
      {0xB4, 0xA5},  // ґ Ґ
      {0xBA, 0xAA},  // є Є
      {0xBF, 0xAF},  // ї Ї
      {0xB3, 0xB2},  // і І
      {0xBE, 0xBD},  // ѕ Ѕ
  };
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}
constexpr auto kUpper = MakeUpperTable();

std::string ErrorText(int error) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("Unknown error");
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

// ------------------------------------------------------------------ text

const std::array<unsigned char, 256>& UpperTable() { return kUpper; }

// ------------------------------------------------------------------ files

char PathSeparator() { return '/'; }

std::string_view DirectoryDelimiters() { return "/"; }

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateOneDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(path));
}

namespace {

FileVersion VersionFromStat(const struct stat& st) {
  FileVersion version;
  version.exists = true;
  version.size = static_cast<std::uint64_t>(st.st_size);
  version.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  version.id = static_cast<std::uint64_t>(st.st_ino) * 1000003ULL ^ static_cast<std::uint64_t>(st.st_dev);
  return version;
}

}  // namespace

FileVersion VersionOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return VersionFromStat(st);
}

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error, std::uint64_t maxBytes,
                   ReadFailure* failure, FileVersion* version) {
  contents.clear();
  const auto fail = [&](ReadFailure kind, std::string text) {
    contents.clear();
    error = std::move(text);
    if (failure != nullptr) *failure = kind;
    return false;
  };
  // Opened without waiting: a pipe with no writer would hold the open.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) return fail(ReadFailure::kSystem, ErrorText(errno));
  struct stat before {};
  if (::fstat(fd.Get(), &before) != 0) return fail(ReadFailure::kSystem, ErrorText(errno));
  if (!S_ISREG(before.st_mode)) return fail(ReadFailure::kNotRegular, "Not a regular file");
  if (static_cast<std::uint64_t>(before.st_size) > maxBytes) {
    return fail(ReadFailure::kTooLarge, "Larger than " + SizeText(maxBytes));
  }
  // Writers of this project take an exclusive lock; refuse while one holds it.
  if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
    const int code = errno;
    return fail(code == EWOULDBLOCK ? ReadFailure::kHeld : ReadFailure::kSystem, ErrorText(code));
  }
  contents.reserve(static_cast<std::size_t>(before.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ReadFailure::kSystem, ErrorText(errno));
    }
    if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
      return fail(ReadFailure::kTooLarge, "Larger than " + SizeText(maxBytes));
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  // Ordinary writers take no lock: a file that a writer changed while it was
  // read (truncated, rewritten, grown, or replaced by another file under its
  // name) shows another version afterwards.
  struct stat after {};
  if (::fstat(fd.Get(), &after) != 0) return fail(ReadFailure::kSystem, ErrorText(errno));
  const FileVersion read = VersionFromStat(before);
  if (VersionFromStat(after) != read || contents.size() != read.size || VersionOf(path) != read) {
    return fail(ReadFailure::kChanging, "Changed while it was read: a writer is at work");
  }
  if (failure != nullptr) *failure = ReadFailure::kNone;
  if (version != nullptr) *version = read;
  return true;  // the lock goes with the descriptor
}

ReadFailure ProbeRead(const std::string& path, std::uint64_t maxBytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) return ReadFailure::kSystem;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return ReadFailure::kSystem;
  if (!S_ISREG(st.st_mode)) return ReadFailure::kNotRegular;
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return ReadFailure::kTooLarge;
  if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? ReadFailure::kHeld : ReadFailure::kSystem;
  }
  return ReadFailure::kNone;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!fd.Valid()) return false;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  const off_t start = ::lseek(fd.Get(), 0, SEEK_END);
  if (start < 0) return false;
  // A write with no room left under the process's file size limit would
  // raise SIGXFSZ, which ends a host that keeps the default action.
  struct rlimit limit {};
  if (!bytes.empty() && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(start) >= limit.rlim_cur) {
    return false;
  }
  // One write; a short one is not continued, since with no room left the
  // next write would fail (raising SIGXFSZ at a size limit).
  ssize_t n = 0;
  do {
    n = ::write(fd.Get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (written == bytes.size()) return true;
  // Cut short (a full disk, a size limit): take the part back, so that the
  // next line does not continue it.
  if (written > 0) static_cast<void>(::ftruncate(fd.Get(), start));
  return false;
}

// ------------------------------------------------------------------ process

std::string ExecutablePath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string OwnModuleFileName() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnModuleFileName), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string name = info.dli_fname;
  if (name.empty() || name.find('/') == std::string::npos) return ExecutablePath();
  if (name[0] != '/') {
    // dladdr reports the name the library was opened by; make it absolute.
    char* real = ::realpath(name.c_str(), nullptr);
    if (real) {
      name = real;
      std::free(real);
    }
  }
  return name;
}

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback) {
  // The profile reader reads files of up to a few megabytes; a pipe or a
  // device in the INI file's place is not read at all.
  constexpr std::uint64_t kMaxIniBytes = 16u << 20;
  std::string contents, error;
  if (!ReadWholeFile(path, contents, error, kMaxIniBytes)) return fallback.substr(0, 2047);
  std::string_view text(contents);
  bool inSection = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      std::string_view name = TrimBlanks(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      inSection = SameText(name, TrimBlanks(section));
      continue;
    }
    if (!inSection) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!SameText(TrimBlanks(line.substr(0, eq)), TrimBlanks(key))) continue;
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    // The profile reader drops one pair of surrounding quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, 2047));
  }
  return fallback.substr(0, 2047);
}

// ------------------------------------------------------------------ time

LocalTime Now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv {};
  const time_t seconds = ts.tv_sec;
  ::localtime_r(&seconds, &tmv);
  LocalTime t;
  t.year = tmv.tm_year + 1900;
  t.month = tmv.tm_mon + 1;
  t.day = tmv.tm_mday;
  t.hour = tmv.tm_hour;
  t.minute = tmv.tm_min;
  t.second = tmv.tm_sec;
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

std::int64_t MonotonicMilliseconds() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string TimeSeparator() { return ":"; }

LocaleMarkers ThreadLocaleMarkers() { return {"AM", "PM", "."}; }

// ------------------------------------------------------------------ libraries

LibraryHandle LibraryHandle::Open(const std::string& name) {
  LibraryHandle lib;
  ::dlerror();
  lib.handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle_) {
    const char* text = ::dlerror();
    lib.error_ = text ? text : "cannot load library";
  }
  return lib;
}

void* LibraryHandle::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void LibraryHandle::Close() {
  if (handle_) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

// ------------------------------------------------------------------ threads

struct RecursiveLock::Impl {
  std::recursive_mutex mutex;
};

RecursiveLock::RecursiveLock() : impl_(std::make_unique<Impl>()) {}
RecursiveLock::~RecursiveLock() = default;
void RecursiveLock::Enter() { impl_->mutex.lock(); }
void RecursiveLock::Leave() { impl_->mutex.unlock(); }

struct Semaphore::Impl {
  sem_t sem{};
  bool valid = false;
  long maximum = 0;
};

Semaphore::Semaphore(long initial, long maximum) : impl_(std::make_unique<Impl>()) {
  impl_->maximum = maximum;
  if (initial >= 0 && initial <= maximum) {
    // sem_t counts up to SEM_VALUE_MAX (2147483647 on Linux).
    impl_->valid = ::sem_init(&impl_->sem, 0, static_cast<unsigned>(initial)) == 0;
  }
}

Semaphore::~Semaphore() {
  if (impl_->valid) ::sem_destroy(&impl_->sem);
}

bool Semaphore::Valid() const { return impl_->valid; }

bool Semaphore::Release() {
  if (!impl_->valid) return false;
  int value = 0;
  if (::sem_getvalue(&impl_->sem, &value) == 0 && value >= impl_->maximum) return false;
  return ::sem_post(&impl_->sem) == 0;
}

bool Semaphore::Wait(unsigned milliseconds) {
  if (!impl_->valid) return false;
  if (milliseconds == 0) {
    while (::sem_trywait(&impl_->sem) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  // The deadline is on the monotonic clock: a wall clock set back while the
  // worker waits must not stretch its wait.
  struct timespec deadline {};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (::sem_clockwait(&impl_->sem, CLOCK_MONOTONIC, &deadline) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

namespace {

// What a thread owns while it runs: its body. The thread frees it when the
// body returns (or when pthread_exit unwinds it), so the Thread object may
// be gone by then.
struct ThreadStart {
  std::function<void()> body;
  std::uint64_t id = 0;
};

// Which Thread runs on this thread: its number, unique in the process (an
// address could be reused by the next thread's start).
std::atomic<std::uint64_t> NextThreadId{1};
thread_local std::uint64_t CurrentThreadId = 0;

extern "C" void* ThreadEntry(void* arg) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  CurrentThreadId = start->id;
  start->body();
  return nullptr;
}

// A reference that keeps the library holding this code loaded, or null
// when this code is the program's own, which is never unloaded.
void* HoldOwnLibrary() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ThreadEntry), &info) == 0 || info.dli_fname == nullptr) return nullptr;
  void* self = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (self == nullptr) return nullptr;
  void* program = ::dlopen(nullptr, RTLD_NOW);
  if (program != nullptr) ::dlclose(program);
  if (self == program) {
    ::dlclose(self);
    return nullptr;
  }
  return self;
}

}  // namespace

struct Thread::Impl {
  pthread_t thread{};
  std::uint64_t id = 0;
  void* library = nullptr;  // HoldOwnLibrary's reference, given back by Join
};

Thread::Thread() = default;
Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body) {
  if (started_) return false;
  auto start = std::make_unique<ThreadStart>();
  start->body = std::move(body);
  start->id = NextThreadId.fetch_add(1);
  impl_ = std::make_unique<Impl>();
  impl_->id = start->id;
  impl_->library = HoldOwnLibrary();
  if (::pthread_create(&impl_->thread, nullptr, &ThreadEntry, start.get()) != 0) {
    if (impl_->library != nullptr) ::dlclose(impl_->library);
    impl_.reset();
    return false;
  }
  static_cast<void>(start.release());  // the thread owns it now
  started_ = true;
  return true;
}

// Written before the thread starts, so the thread itself may ask too.
bool Thread::IsCurrent() const { return impl_ != nullptr && CurrentThreadId == impl_->id; }

void Thread::Join() {
  if (!started_) return;
  // A thread cannot wait for its own end: it is detached and frees itself,
  // and its library stays loaded (it is still running the library's code).
  if (IsCurrent()) {
    ::pthread_detach(impl_->thread);
  } else {
    ::pthread_join(impl_->thread, nullptr);
    // The caller holds the library too (it called in through it), so this
    // never unloads the code it returns to.
    if (impl_->library != nullptr) ::dlclose(impl_->library);
  }
  started_ = false;
  impl_.reset();
}

void Thread::Detach() {
  if (!started_) return;
  ::pthread_detach(impl_->thread);
  started_ = false;
  impl_.reset();
}

bool Thread::KeepModuleUntilExit() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ThreadEntry), &info) == 0 || info.dli_fname == nullptr) return false;
  // Marked never to be unloaded: dlclose cannot be left to the thread, which
  // would return into the unloaded code.
  void* self = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return self != nullptr;
}

bool AtProcessExit(void (*action)()) { return action != nullptr && std::atexit(action) == 0; }

struct DirectoryWatch::Impl {
  int fd = -1;
  int dirWd = -1;
  std::string directory;  // with its trailing separator
  std::string fileName;
  // Where the name leads when it is a link (the file's own directory and
  // name), and the watch of that directory: -1 while there is none. It may
  // be dirWd itself, for a link to a file beside it.
  int targetWd = -1;
  std::string targetDirectory;
  std::string targetName;
  std::int64_t silenceLimitMs = kWriterSilenceLimitMs;
  bool pending = false;
  // The watched file was created, truncated or written, and its writer has
  // not closed it since; when the last sign of it came.
  bool writing = false;
  std::int64_t lastWriteSign = 0;

  static constexpr std::uint32_t kFileEvents =
      IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY;

  // What the name now leads to: the file's directory and name when it is a
  // link, nothing otherwise (or when the link leads nowhere).
  bool Resolve(std::string& targetDir, std::string& name) const {
    const std::string path = directory + fileName;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string resolved(real);
    std::free(real);
    targetDir = DirectoryOf(resolved);
    name = FileNameOf(resolved);
    return !targetDir.empty() && !name.empty();
  }

  void DropTarget() {
    if (targetWd >= 0 && targetWd != dirWd) ::inotify_rm_watch(fd, targetWd);
    targetWd = -1;
    targetDirectory.clear();
    targetName.clear();
  }

  // Watches the directory of the file that the name leads to, when it is a
  // link: writes there do not show in the watched directory.
  void FollowLink() {
    std::string dir, name;
    if (!Resolve(dir, name)) {
      DropTarget();
      return;
    }
    if (targetWd >= 0 && dir == targetDirectory && name == targetName) return;
    DropTarget();
    // IN_MASK_ADD: the directory may be the watched one itself, whose mask
    // must stay.
    const int wd = ::inotify_add_watch(fd, dir.c_str(), kFileEvents | IN_ONLYDIR | IN_MASK_ADD);
    if (wd < 0) return;
    targetWd = wd;
    targetDirectory = dir;
    targetName = name;
    writing = false;
  }

  // A created entry is taken as being written when it is a regular file
  // of one name: its creator holds it open. A link, a directory, or a
  // second name for a file that exists already is complete.
  bool CreatedForWriting(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  }

  // Reads the events reported so far: those that concern the watch make
  // it pending, and those of the watched file tell whether a writer is at
  // work on it.
  void Drain() {
    bool relink = false;
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
        struct inotify_event event {};
        std::memcpy(&event, buffer + at, sizeof event);
        const char* text = buffer + at + sizeof event;
        const std::string_view name(text, event.len == 0 ? 0 : ::strnlen(text, event.len));
        at += static_cast<ssize_t>(sizeof event + event.len);
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          // Events were lost: whatever happened, look again.
          pending = true;
          relink = true;
          continue;
        }
        if ((event.mask & IN_IGNORED) != 0 && event.wd == targetWd && targetWd != dirWd) {
          // The link's directory went away.
          targetWd = -1;
          relink = true;
          continue;
        }
        if (event.wd == dirWd && (event.mask & IN_ATTRIB) != 0) pending = true;
        if (fileName.empty()) continue;
        const bool byName = event.wd == dirWd && name == fileName;
        const bool byTarget = targetWd >= 0 && event.wd == targetWd && name == targetName;
        if (!byName && !byTarget) continue;
        const std::uint32_t kind = event.mask & kFileEvents;
        if (kind == 0) continue;
        if (byName && (kind & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0) relink = true;
        // A write in progress is no reason to load; its end is.
        if (kind != IN_MODIFY) pending = true;
        lastWriteSign = MonotonicMilliseconds();
        if ((kind & IN_CREATE) != 0) {
          writing = CreatedForWriting(byName ? directory + fileName : targetDirectory + targetName);
        } else if ((kind & IN_MODIFY) != 0) {
          writing = true;  // written, or truncated
        } else {
          // Closed after writing, or the name now names another file (or
          // none): a file renamed in is taken as written whole.
          writing = false;
        }
      }
    }
    if (relink) FollowLink();
  }
};

DirectoryWatch::DirectoryWatch(const std::string& directory, const std::string& fileName,
                               std::int64_t writerSilenceLimitMs)
    : impl_(std::make_unique<Impl>()) {
  impl_->fileName = fileName;
  impl_->silenceLimitMs = writerSilenceLimitMs;
  impl_->directory = directory;
  if (!impl_->directory.empty() && impl_->directory.back() != '/') impl_->directory += '/';
  impl_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl_->fd < 0) return;
  std::uint32_t mask = IN_ATTRIB | IN_ONLYDIR;
  // A completed write, and a file created, removed or moved under the name:
  // editors save in place or write another file and rename it over. Every
  // write too, to know when a writer is at work.
  if (!fileName.empty()) mask |= Impl::kFileEvents;
  impl_->dirWd = ::inotify_add_watch(impl_->fd, directory.c_str(), mask);
  if (impl_->dirWd < 0) {
    ::close(impl_->fd);
    impl_->fd = -1;
    return;
  }
  if (!fileName.empty()) impl_->FollowLink();
}

DirectoryWatch::~DirectoryWatch() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

bool DirectoryWatch::Valid() const { return impl_->fd >= 0; }

bool DirectoryWatch::Signalled() {
  if (impl_->fd < 0) return false;
  impl_->Drain();
  return impl_->pending;
}

void DirectoryWatch::Rearm() {
  if (impl_->fd < 0) return;
  impl_->Drain();
  impl_->pending = false;
  // A link somewhere along the way may have been pointed elsewhere.
  if (!impl_->fileName.empty()) impl_->FollowLink();
}

bool DirectoryWatch::WriterAtWork() {
  if (impl_->fd < 0) return false;
  impl_->Drain();
  if (impl_->writing && MonotonicMilliseconds() - impl_->lastWriteSign >= impl_->silenceLimitMs) {
    impl_->writing = false;
  }
  return impl_->writing;
}

// ------------------------------------------------------------------ termination

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kTerminationSignalCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];

// The write end of the pipe through which the handler hands a signal to the
// cleanup thread; -1 while no TerminationCleanup lives. A handler may only
// do what is safe in one, so the work is done on that thread.
std::atomic<int> gTerminationPipe{-1};

void OnTerminationSignal(int signal) {
  const int saved = errno;
  const int fd = gTerminationPipe.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    static_cast<void>(::write(fd, &byte, 1));
  }
  errno = saved;
}

}  // namespace

struct TerminationCleanup::Impl {
  std::function<void()> cleanup;
  int pipe[2] = {-1, -1};
  struct sigaction previous[kTerminationSignalCount] = {};
  bool installed[kTerminationSignalCount] = {};
  pthread_t thread{};
  bool running = false;
};

TerminationCleanup::TerminationCleanup(std::function<void()> cleanup) : impl_(std::make_unique<Impl>()) {
  impl_->cleanup = std::move(cleanup);
  if (::pipe2(impl_->pipe, O_CLOEXEC) != 0) return;
  // The handler never waits on a full pipe.
  ::fcntl(impl_->pipe[1], F_SETFL, ::fcntl(impl_->pipe[1], F_GETFL) | O_NONBLOCK);
  const auto body = [](void* argument) -> void* {
    Impl& impl = *static_cast<Impl*>(argument);
    for (;;) {
      unsigned char signal = 0;
      const ssize_t n = ::read(impl.pipe[0], &signal, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || signal == 0) return nullptr;  // the owner ends
      GuardedQuietly([&impl] { impl.cleanup(); });
      // Ends the process as the signal asks, so that its parent sees which.
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, signal);
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      ::raise(signal);
      ::_exit(128 + signal);
    }
  };
  // The thread takes no signals of its own: they go to the others.
  sigset_t all;
  sigset_t previousMask;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previousMask);
  impl_->running = ::pthread_create(&impl_->thread, nullptr, body, impl_.get()) == 0;
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  if (!impl_->running) return;
  gTerminationPipe.store(impl_->pipe[1]);
  for (std::size_t i = 0; i < kTerminationSignalCount; ++i) {
    struct sigaction current {};
    // A signal the process was started to ignore (nohup, a background job)
    // stays ignored.
    if (::sigaction(kTerminationSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    impl_->installed[i] = ::sigaction(kTerminationSignals[i], &action, &impl_->previous[i]) == 0;
  }
}

TerminationCleanup::~TerminationCleanup() {
  for (std::size_t i = 0; i < kTerminationSignalCount; ++i) {
    if (impl_->installed[i]) ::sigaction(kTerminationSignals[i], &impl_->previous[i], nullptr);
  }
  if (impl_->running) {
    // A signal already handed over is served first: its cleanup ends the
    // process.
    const unsigned char stop = 0;
    while (::write(impl_->pipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    ::pthread_join(impl_->thread, nullptr);
  }
  gTerminationPipe.store(-1);
  for (const int fd : impl_->pipe) {
    if (fd >= 0) ::close(fd);
  }
}

bool TerminationCleanup::Valid() const { return impl_->running; }

void SleepMilliseconds(unsigned milliseconds) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(milliseconds / 1000);
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void RandomBytes(void* bytes, std::size_t count) {
  auto* out = static_cast<unsigned char*>(bytes);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t n = ::getrandom(out + filled, count - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (filled == count) return;
  // No generator: the clocks and this process's addresses (randomised by
  // the loader) still vary from process to process.
  struct timespec real {
  }, mono{};
  ::clock_gettime(CLOCK_REALTIME, &real);
  ::clock_gettime(CLOCK_MONOTONIC, &mono);
  std::uint64_t state = static_cast<std::uint64_t>(real.tv_nsec) ^ (static_cast<std::uint64_t>(real.tv_sec) << 20) ^
                        static_cast<std::uint64_t>(mono.tv_nsec) ^ reinterpret_cast<std::uintptr_t>(&state) ^
                        (reinterpret_cast<std::uintptr_t>(&RandomBytes) << 7) ^
                        static_cast<std::uint64_t>(::getpid()) << 40;
  for (std::size_t i = filled; i < count; ++i) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    out[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

// ------------------------------------------------------------------ floating point
//
// glibc's fenv functions cover the x87 unit and SSE together, exception
// flags included; the x87 precision is set through its control word.

namespace {

#if defined(__x86_64__) || defined(__i386__)
void SetX87Precision(fpu_control_t precision) {
  fpu_control_t control = 0;
  _FPU_GETCW(control);
  control = static_cast<fpu_control_t>((control & ~_FPU_EXTENDED) | precision);
  _FPU_SETCW(control);
}
#endif

}  // namespace

void UseOwnFloatEnvironment() {
  // Every exception masked, round to nearest, flags cleared.
  ::fesetenv(FE_DFL_ENV);
#if defined(__x86_64__) || defined(__i386__)
  SetX87Precision(_FPU_DOUBLE);
#endif
}

bool HasOwnFloatEnvironment() {
#if defined(__x86_64__) || defined(__i386__)
  // What FE_DFL_ENV and the precision above leave: every exception masked,
  // round to nearest, 53-bit x87 precision; MXCSR likewise, no flush to zero.
  constexpr fpu_control_t kOwnX87 = static_cast<fpu_control_t>((_FPU_DEFAULT & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  constexpr unsigned kOwnSse = 0x1F80;
  constexpr unsigned kSseFlags = 0x3F;
  fpu_control_t control = 0;
  _FPU_GETCW(control);
  unsigned sse = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(sse) : : "memory");
  return control == kOwnX87 && (sse & ~kSseFlags) == kOwnSse;
#else
  return ::fegetround() == FE_TONEAREST && ::fegetexcept() == 0;
#endif
}

FloatEnvironmentScope::FloatEnvironmentScope() {
  static_assert(sizeof(fenv_t) <= sizeof saved_ && alignof(fenv_t) <= 16);
  ::fegetenv(new (saved_) fenv_t);
  UseOwnFloatEnvironment();
}

FloatEnvironmentScope::~FloatEnvironmentScope() {
  // Settings, x87 precision and exception flags alike.
  ::fesetenv(std::launder(reinterpret_cast<const fenv_t*>(saved_)));
}

}  // namespace kestrova::os

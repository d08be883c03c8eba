// Windows implementation of the operating-system interface (ANSI API).
#include "os.h"
#include "osGuard.h"
#include "os_shared.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h: RtlGenRandom (advapi32's SystemFunction036).
#include <ntsecapi.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace kestrova::os {

namespace {

std::string ErrorText(DWORD error) {
  char* buffer = nullptr;
  const DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) text.assign(buffer, n);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "System error " + std::to_string(error);
  return text;
}

// Closes a handle on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

std::string LocaleText(LCID locale, LCTYPE type, const char* fallback) {
  char buffer[64] = {};
  const int n = ::GetLocaleInfoA(locale, type, buffer, static_cast<int>(sizeof buffer));
  if (n <= 1) return fallback;
  return std::string(buffer, static_cast<std::size_t>(n - 1));
}

}  // namespace

// ------------------------------------------------------------------ text

// The system's case rules of the ANSI code page, taken once for all 256
// single-byte characters.
const std::array<unsigned char, 256>& UpperTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      char c[2] = {static_cast<char>(i), 0};
      ::CharUpperBuffA(c, 1);
      t[i] = static_cast<unsigned char>(c[0]);
    }
    t[0] = 0;
    return t;
  }();
  return table;
}

// ------------------------------------------------------------------ files

char PathSeparator() { return '\\'; }

std::string_view DirectoryDelimiters() { return "\\/:"; }

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return !path.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateOneDirectory(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0 ||
         (::GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path));
}

namespace {

FileVersion VersionFromInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  FileVersion version;
  version.exists = true;
  version.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  version.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
  version.id = ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) * 1000003ULL ^
               info.dwVolumeSerialNumber;
  return version;
}

bool VersionOfHandle(HANDLE file, FileVersion& version) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  version = VersionFromInfo(info);
  return true;
}

// Opened for reading, shared with readers only: the open fails while any
// handle with write access is open on the file, so that a file that a
// writer holds (half written, maybe) is never read.
HANDLE OpenForReading(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The open failed because another handle holds the file.
bool HeldBy(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

}  // namespace

FileVersion VersionOf(const std::string& path) {
  if (path.empty()) return {};
  // No access asked for: looking does not disturb a reader or a writer.
  Handle file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FileVersion version;
  if (!file.valid() || !VersionOfHandle(file.get(), version)) return {};
  return version;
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
  Handle file(OpenForReading(path));
  if (!file.valid()) {
    const DWORD code = ::GetLastError();
    return fail(HeldBy(code) ? ReadFailure::kHeld : ReadFailure::kSystem, ErrorText(code));
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return fail(ReadFailure::kNotRegular, "Not a regular file");
  FileVersion before;
  if (!VersionOfHandle(file.get(), before)) return fail(ReadFailure::kSystem, ErrorText(::GetLastError()));
  if (before.size > maxBytes) return fail(ReadFailure::kTooLarge, "Larger than " + SizeText(maxBytes));
  contents.reserve(static_cast<std::size_t>(before.size));
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      return fail(ReadFailure::kSystem, ErrorText(::GetLastError()));
    }
    if (read == 0) break;
    if (contents.size() + read > maxBytes) return fail(ReadFailure::kTooLarge, "Larger than " + SizeText(maxBytes));
    contents.append(buffer, read);
  }
  // The share mode keeps new writers out; one that held the file already
  // shows as a changed version.
  FileVersion after;
  if (!VersionOfHandle(file.get(), after)) return fail(ReadFailure::kSystem, ErrorText(::GetLastError()));
  if (after != before || contents.size() != before.size || VersionOf(path) != before) {
    return fail(ReadFailure::kChanging, "Changed while it was read: a writer is at work");
  }
  if (failure != nullptr) *failure = ReadFailure::kNone;
  if (version != nullptr) *version = before;
  return true;
}

ReadFailure ProbeRead(const std::string& path, std::uint64_t maxBytes) {
  Handle file(OpenForReading(path));
  if (!file.valid()) return HeldBy(::GetLastError()) ? ReadFailure::kHeld : ReadFailure::kSystem;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return ReadFailure::kNotRegular;
  FileVersion version;
  if (!VersionOfHandle(file.get(), version)) return ReadFailure::kSystem;
  if (version.size > maxBytes) return ReadFailure::kTooLarge;
  return ReadFailure::kNone;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  Handle file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file.get(), LARGE_INTEGER{}, &start, FILE_END)) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  if (ok && written == bytes.size()) return true;
  // Cut short (a full disk): take the part back, so that the next line does
  // not continue it.
  if (written > 0 && ::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) ::SetEndOfFile(file.get());
  return false;
}

// ------------------------------------------------------------------ process

std::string ExecutablePath() {
  char buffer[1024] = {};
  const DWORD n = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return {};
  return std::string(buffer, n);
}

std::string OwnModuleFileName() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModuleFileName), &module)) {
    return {};
  }
  char buffer[1024] = {};
  const DWORD n = ::GetModuleFileNameA(module, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return {};
  return std::string(buffer, n);
}

std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback) {
  char buffer[2048] = {};
  const DWORD n =
      ::GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer, sizeof buffer, path.c_str());
  return std::string(buffer, n);
}

// ------------------------------------------------------------------ time

LocalTime Now() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  return t;
}

std::int64_t MonotonicMilliseconds() { return static_cast<std::int64_t>(::GetTickCount64()); }

std::string TimeSeparator() { return LocaleText(LOCALE_USER_DEFAULT, LOCALE_STIME, ":"); }

LocaleMarkers ThreadLocaleMarkers() {
  const LCID locale = ::GetThreadLocale();
  return {LocaleText(locale, LOCALE_S1159, "AM"), LocaleText(locale, LOCALE_S2359, "PM"),
          LocaleText(locale, LOCALE_SDECIMAL, ".")};
}

// ------------------------------------------------------------------ libraries

LibraryHandle LibraryHandle::Open(const std::string& name) {
  LibraryHandle lib;
  HMODULE module = ::LoadLibraryA(name.c_str());
  if (module == nullptr) {
    lib.error_ = ErrorText(::GetLastError());
  }
  lib.handle_ = reinterpret_cast<void*>(module);
  return lib;
}

void* LibraryHandle::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  FARPROC proc = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
  void* address = nullptr;
  static_assert(sizeof proc == sizeof address);
  std::memcpy(&address, &proc, sizeof address);
  return address;
}

void LibraryHandle::Close() {
  if (handle_ != nullptr) {
    ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
  }
}

// ------------------------------------------------------------------ threads

struct RecursiveLock::Impl {
  CRITICAL_SECTION section{};
};

RecursiveLock::RecursiveLock() : impl_(std::make_unique<Impl>()) { ::InitializeCriticalSection(&impl_->section); }
RecursiveLock::~RecursiveLock() { ::DeleteCriticalSection(&impl_->section); }
void RecursiveLock::Enter() { ::EnterCriticalSection(&impl_->section); }
void RecursiveLock::Leave() { ::LeaveCriticalSection(&impl_->section); }

struct Semaphore::Impl {
  HANDLE h = nullptr;
};

Semaphore::Semaphore(long initial, long maximum) : impl_(std::make_unique<Impl>()) {
  impl_->h = ::CreateSemaphoreA(nullptr, initial, maximum, nullptr);
}

Semaphore::~Semaphore() {
  if (impl_->h != nullptr) ::CloseHandle(impl_->h);
}

bool Semaphore::Valid() const { return impl_->h != nullptr; }

bool Semaphore::Release() { return impl_->h != nullptr && ::ReleaseSemaphore(impl_->h, 1, nullptr) != 0; }

bool Semaphore::Wait(unsigned milliseconds) {
  return impl_->h != nullptr && ::WaitForSingleObject(impl_->h, milliseconds) == WAIT_OBJECT_0;
}

namespace {

// What a thread owns while it runs: its body, and the module reference it
// gives up as its last act. The thread frees it itself, so the Thread object
// may be gone by then.
struct ThreadStart {
  std::function<void()> body;
  HMODULE held = nullptr;
  std::uint64_t id = 0;
};

// Which Thread runs on this thread: its number, unique in the process (an
// address could be reused by the next thread's start).
std::atomic<std::uint64_t> NextThreadId{1};
thread_local std::uint64_t CurrentThreadId = 0;

DWORD WINAPI ThreadEntry(LPVOID arg) {
  HMODULE held = nullptr;
  {
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    CurrentThreadId = start->id;
    start->body();
    held = start->held;
  }
  // Releasing the module and ending the thread in one call: the thread never
  // returns into code that the release may have unloaded.
  if (held != nullptr) ::FreeLibraryAndExitThread(held, 0);
  return 0;
}

// A reference that keeps the DLL holding this code loaded, or null when
// this code is the program's own, which is never unloaded.
HMODULE HoldOwnLibrary() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ThreadEntry), &module)) {
    return nullptr;
  }
  if (module == ::GetModuleHandleA(nullptr)) {
    ::FreeLibrary(module);
    return nullptr;
  }
  return module;
}

}  // namespace

struct Thread::Impl {
  HANDLE h = nullptr;
  std::uint64_t id = 0;
  ThreadStart* start = nullptr;  // owned by the thread
};

Thread::Thread() = default;
Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body) {
  if (started_) return false;
  auto start = std::make_unique<ThreadStart>();
  start->body = std::move(body);
  start->id = NextThreadId.fetch_add(1);
  impl_ = std::make_unique<Impl>();
  impl_->start = start.get();
  impl_->id = start->id;
  // Given back by the thread itself as its last act.
  start->held = HoldOwnLibrary();
  impl_->h = ::CreateThread(nullptr, 0, &ThreadEntry, start.get(), 0, nullptr);
  if (impl_->h == nullptr) {
    if (start->held != nullptr) ::FreeLibrary(start->held);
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
  // A thread cannot wait for its own end: closing the handle detaches it.
  if (!IsCurrent()) ::WaitForSingleObject(impl_->h, INFINITE);
  ::CloseHandle(impl_->h);
  started_ = false;
  impl_.reset();
}

void Thread::Detach() {
  if (!started_) return;
  ::CloseHandle(impl_->h);
  started_ = false;
  impl_.reset();
}

bool Thread::KeepModuleUntilExit() {
  if (!IsCurrent()) return false;
  if (impl_->start->held != nullptr) return true;
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ThreadEntry), &module)) {
    return false;
  }
  impl_->start->held = module;
  return true;
}

// The system ends the other threads before DLL_PROCESS_DETACH; whatever
// they held (locks included) is left as it was, and the process's memory
// goes with it. Nothing of ours runs then.
bool AtProcessExit(void (*)()) { return false; }

namespace {

bool ChangeHandleValid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }

}  // namespace

struct DirectoryWatch::Impl {
  HANDLE attributes = INVALID_HANDLE_VALUE;  // attribute changes of any file
  HANDLE writes = INVALID_HANDLE_VALUE;      // writes and names of any file
  std::string path;                          // the one file whose writes count
  FileVersion seen;                          // its version at the last Rearm
  bool pending = false;
};

DirectoryWatch::DirectoryWatch(const std::string& directory, const std::string& fileName, std::int64_t)
    : impl_(std::make_unique<Impl>()) {
  impl_->attributes = ::FindFirstChangeNotificationA(directory.c_str(), FALSE, FILE_NOTIFY_CHANGE_ATTRIBUTES);
  if (!ChangeHandleValid(impl_->attributes) || fileName.empty()) return;
  impl_->path = directory;
  if (!impl_->path.empty() && impl_->path.back() != '\\' && impl_->path.back() != '/') impl_->path += '\\';
  impl_->path += fileName;
  impl_->seen = VersionOf(impl_->path);
  impl_->writes = ::FindFirstChangeNotificationA(
      directory.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME);
}

DirectoryWatch::~DirectoryWatch() {
  if (ChangeHandleValid(impl_->attributes)) ::FindCloseChangeNotification(impl_->attributes);
  if (ChangeHandleValid(impl_->writes)) ::FindCloseChangeNotification(impl_->writes);
}

bool DirectoryWatch::Valid() const { return ChangeHandleValid(impl_->attributes); }

bool DirectoryWatch::Signalled() {
  if (!Valid()) return false;
  if (impl_->pending) return true;
  if (::WaitForSingleObject(impl_->attributes, 0) == WAIT_OBJECT_0) {
    impl_->pending = true;
  } else if (ChangeHandleValid(impl_->writes) && ::WaitForSingleObject(impl_->writes, 0) == WAIT_OBJECT_0) {
    // Some file of the directory was written or named: it counts when it
    // was the watched one.
    if (VersionOf(impl_->path) != impl_->seen) {
      impl_->pending = true;
    } else {
      ::FindNextChangeNotification(impl_->writes);
    }
  }
  return impl_->pending;
}

void DirectoryWatch::Rearm() {
  if (!Valid()) return;
  ::FindNextChangeNotification(impl_->attributes);
  if (ChangeHandleValid(impl_->writes)) {
    ::FindNextChangeNotification(impl_->writes);
    impl_->seen = VersionOf(impl_->path);
  }
  impl_->pending = false;
}

// The read's share mode refuses a file that a writer holds: nothing to
// track here.
bool DirectoryWatch::WriterAtWork() { return false; }

// ------------------------------------------------------------------ termination

namespace {

// The cleanup of the living TerminationCleanup, under its lock: the system
// runs the console handler on a thread of its own, which may meet the
// destructor.
SRWLOCK gTerminationLock = SRWLOCK_INIT;
std::function<void()>* gTerminationCleanup = nullptr;
bool gTerminationRan = false;

BOOL WINAPI OnConsoleControl(DWORD /*type*/) {
  ::AcquireSRWLockExclusive(&gTerminationLock);
  if (gTerminationCleanup != nullptr && !gTerminationRan) {
    gTerminationRan = true;
    GuardedQuietly([] { (*gTerminationCleanup)(); });
  }
  ::ReleaseSRWLockExclusive(&gTerminationLock);
  return FALSE;  // the system's own handler then ends the process
}

}  // namespace

struct TerminationCleanup::Impl {
  std::function<void()> cleanup;
  bool installed = false;
};

TerminationCleanup::TerminationCleanup(std::function<void()> cleanup) : impl_(std::make_unique<Impl>()) {
  impl_->cleanup = std::move(cleanup);
  ::AcquireSRWLockExclusive(&gTerminationLock);
  gTerminationCleanup = &impl_->cleanup;
  gTerminationRan = false;
  ::ReleaseSRWLockExclusive(&gTerminationLock);
  impl_->installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

TerminationCleanup::~TerminationCleanup() {
  if (impl_->installed) ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  ::AcquireSRWLockExclusive(&gTerminationLock);
  gTerminationCleanup = nullptr;
  ::ReleaseSRWLockExclusive(&gTerminationLock);
}

bool TerminationCleanup::Valid() const { return impl_->installed; }

void SleepMilliseconds(unsigned milliseconds) { ::Sleep(milliseconds); }

void RandomBytes(void* bytes, std::size_t count) {
  if (count <= 0xFFFFFFFFu && RtlGenRandom(bytes, static_cast<ULONG>(count))) return;
  // No generator: the clocks and this process's addresses still vary from
  // process to process.
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  std::uint64_t state = static_cast<std::uint64_t>(counter.QuadPart) ^ ::GetTickCount64() ^
                        (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 40) ^
                        reinterpret_cast<std::uintptr_t>(&state) ^
                        (reinterpret_cast<std::uintptr_t>(&RandomBytes) << 7);
  auto* out = static_cast<unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    out[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

// ------------------------------------------------------------------ floating point
//
// Set with the processor's own instructions rather than the C runtime's
// _control87, whose save and restore merge the x87 and SSE settings and
// cannot put exception flags back. Each function is out of line, so the
// compiler keeps the arithmetic of its callers on the right side of it.

#if defined(__i386__) || defined(__x86_64__)

namespace {

// x87 control word: every exception masked, 53-bit precision, round to
// nearest (the Windows default for new threads).
constexpr std::uint16_t kOwnX87Control = 0x027F;
// MXCSR: every exception masked, round to nearest, no flush to zero or
// denormals-are-zero, no flags.
constexpr std::uint32_t kOwnSseControl = 0x1F80;
// The MXCSR's raised-exception flags: results set them, so a check of the
// settings leaves them out.
constexpr std::uint32_t kSseExceptionFlags = 0x3F;

// What fnstenv stores (28 bytes in 32-bit format, on x86_64 too) and the MXCSR.
struct SavedFloatEnvironment {
  unsigned char x87[28];
  std::uint32_t sse;
};

void SetFloatEnvironment(std::uint16_t x87Control, std::uint32_t sseControl) {
  // fnclex first: a flag left pending under an unmasked exception would
  // trap at the next x87 instruction.
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(x87Control) : "memory");
  __asm__ __volatile__("ldmxcsr %0" : : "m"(sseControl) : "memory");
}

}  // namespace

void UseOwnFloatEnvironment() { SetFloatEnvironment(kOwnX87Control, kOwnSseControl); }

bool HasOwnFloatEnvironment() {
  std::uint16_t control = 0;
  std::uint32_t sse = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(control) : : "memory");
  __asm__ __volatile__("stmxcsr %0" : "=m"(sse) : : "memory");
  return control == kOwnX87Control && (sse & ~kSseExceptionFlags) == kOwnSseControl;
}

FloatEnvironmentScope::FloatEnvironmentScope() {
  static_assert(sizeof(SavedFloatEnvironment) <= sizeof saved_);
  auto* saved = new (saved_) SavedFloatEnvironment;
  // fnstenv also masks every x87 exception, and waits for nothing pending.
  __asm__ __volatile__("fnstenv %0" : "=m"(saved->x87) : : "memory");
  __asm__ __volatile__("stmxcsr %0" : "=m"(saved->sse) : : "memory");
  UseOwnFloatEnvironment();
}

FloatEnvironmentScope::~FloatEnvironmentScope() {
  const auto* saved = std::launder(reinterpret_cast<const SavedFloatEnvironment*>(saved_));
  // fldenv puts back control word and status word (flags) together, so no
  // flag of ours is left pending under the host's unmasked exceptions.
  __asm__ __volatile__("ldmxcsr %0" : : "m"(saved->sse) : "memory");
  __asm__ __volatile__("fldenv %0" : : "m"(saved->x87) : "memory");
}

#else
#error "the Windows build is for x86 and x86_64 processors"
#endif

}  // namespace kestrova::os

// Windows implementation of the operating-system interface (ANSI API).
#include "os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstring>

namespace kestrova::os {

namespace {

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

std::string ErrorText(DWORD error) {
  char* buffer = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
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

std::string UpperCase(std::string_view text) {
  const auto& upper = UpperTable();
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto& upper = UpperTable();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper[static_cast<unsigned char>(a[i])] != upper[static_cast<unsigned char>(b[i])]) return false;
  }
  return true;
}

// ------------------------------------------------------------------ files

char PathSeparator() { return '\\'; }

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

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error) {
  contents.clear();
  Handle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    error = ErrorText(::GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    contents.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      error = ErrorText(::GetLastError());
      contents.clear();
      return false;
    }
    if (read == 0) break;
    contents.append(buffer, read);
  }
  return true;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  Handle file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr));
  if (!file.valid()) return false;
  if (::SetFilePointer(file.get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
      ::GetLastError() != NO_ERROR) {
    return false;
  }
  DWORD written = 0;
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
}

struct FileWriteHold::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
};

FileWriteHold::FileWriteHold(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileWriteHold::~FileWriteHold() {
  if (impl_->h != INVALID_HANDLE_VALUE) ::CloseHandle(impl_->h);
}

bool FileWriteHold::Held() const { return impl_->h != INVALID_HANDLE_VALUE; }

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
  const DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer, sizeof buffer,
                                             path.c_str());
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

LibraryHandle::~LibraryHandle() { Close(); }

LibraryHandle::LibraryHandle(LibraryHandle&& other) noexcept
    : handle_(other.handle_), error_(std::move(other.error_)) {
  other.handle_ = nullptr;
}

LibraryHandle& LibraryHandle::operator=(LibraryHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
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

struct Thread::Impl {
  HANDLE h = nullptr;
  std::function<void()> body;
};

namespace {
DWORD WINAPI ThreadEntry(LPVOID arg) {
  auto* body = static_cast<std::function<void()>*>(arg);
  (*body)();
  return 0;
}
}  // namespace

Thread::Thread() = default;
Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body) {
  if (started_) return false;
  impl_ = std::make_unique<Impl>();
  impl_->body = std::move(body);
  impl_->h = ::CreateThread(nullptr, 0, &ThreadEntry, &impl_->body, 0, nullptr);
  if (impl_->h == nullptr) {
    impl_.reset();
    return false;
  }
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_) return;
  ::WaitForSingleObject(impl_->h, INFINITE);
  ::CloseHandle(impl_->h);
  started_ = false;
  impl_.reset();
}

struct DirectoryWatch::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
};

DirectoryWatch::DirectoryWatch(const std::string& directory) : impl_(std::make_unique<Impl>()) {
  impl_->h = ::FindFirstChangeNotificationA(directory.c_str(), FALSE, FILE_NOTIFY_CHANGE_ATTRIBUTES);
}

DirectoryWatch::~DirectoryWatch() {
  if (Valid()) ::FindCloseChangeNotification(impl_->h);
}

bool DirectoryWatch::Valid() const { return impl_->h != INVALID_HANDLE_VALUE && impl_->h != nullptr; }

bool DirectoryWatch::Signalled() { return Valid() && ::WaitForSingleObject(impl_->h, 0) == WAIT_OBJECT_0; }

void DirectoryWatch::Rearm() {
  if (Valid()) ::FindNextChangeNotification(impl_->h);
}

void SleepMilliseconds(unsigned milliseconds) { ::Sleep(milliseconds); }

}  // namespace kestrova::os

// Windows implementation of what only tests need of the system
// (os_testing.h).
#include "os_testing.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kestrova::os {

// ------------------------------------------------------------------ files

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

// Windows has no per-process file size limit.
struct FileSizeLimit::Impl {};
FileSizeLimit::FileSizeLimit(std::uint64_t) : impl_(std::make_unique<Impl>()) {}
FileSizeLimit::~FileSizeLimit() = default;
bool FileSizeLimit::Valid() const { return false; }

bool CreateFifo(const std::string&) { return false; }

// ------------------------------------------------------------------ threads

void ExitCurrentThread() { ::ExitThread(0); }

// ------------------------------------------------------------------ floating point

#if defined(__i386__) || defined(__x86_64__)

namespace {

// The defaults of a common Windows host runtime: invalid operation,
// division by zero and overflow unmasked; x87 at 64-bit precision.
constexpr std::uint16_t kHostileX87Control = 0x1332;
constexpr std::uint32_t kHostileSseControl = 0x1900;
constexpr std::uint32_t kExceptionFlags = 0x3F;

}  // namespace

void UseHostileFloatEnvironment() {
  const std::uint16_t x87Control = kHostileX87Control;
  const std::uint32_t sseControl = kHostileSseControl;
  // fnclex first: a flag left pending under an unmasked exception would
  // trap at the next x87 instruction.
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(x87Control) : "memory");
  __asm__ __volatile__("ldmxcsr %0" : : "m"(sseControl) : "memory");
}

FloatEnvironmentState CurrentFloatEnvironment() {
  std::uint16_t control = 0;
  std::uint16_t status = 0;
  std::uint32_t sse = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(control) : : "memory");
  __asm__ __volatile__("fnstsw %0" : "=m"(status) : : "memory");
  __asm__ __volatile__("stmxcsr %0" : "=m"(sse) : : "memory");
  FloatEnvironmentState state;
  state.x87Control = control;
  state.x87Flags = status & kExceptionFlags;
  state.sseControl = sse & ~kExceptionFlags;
  state.sseFlags = sse & kExceptionFlags;
  return state;
}

#else
#error "the Windows build is for x86 and x86_64 processors"
#endif

}  // namespace kestrova::os

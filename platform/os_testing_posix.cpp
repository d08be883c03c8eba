// POSIX implementation of what only tests need of the system (os_testing.h).
#include "os_testing.h"

#include <fcntl.h>
#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

namespace kestrova::os {

// ------------------------------------------------------------------ files

struct FileWriteHold::Impl {
  // -1 means nothing is held; Held() and the destructor both test fd >= 0.
  int fd = -1;
};

FileWriteHold::FileWriteHold(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  // LOCK_NB makes flock fail at once when another descriptor already holds the exclusive lock,
  // instead of waiting; the file is then closed so Held() reports false.
  if (impl_->fd >= 0 && ::flock(impl_->fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(impl_->fd);
    impl_->fd = -1;
  }
}

FileWriteHold::~FileWriteHold() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

bool FileWriteHold::Held() const { return impl_->fd >= 0; }

struct FileSizeLimit::Impl {
  bool valid = false;
  struct rlimit saved {};
  struct sigaction savedAction {};
};

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) : impl_(std::make_unique<Impl>()) {
  // If the current limit cannot be read, nothing has been changed yet and valid stays false, so
  // the destructor restores nothing.
  if (::getrlimit(RLIMIT_FSIZE, &impl_->saved) != 0) return;
  struct rlimit lowered = impl_->saved;
  lowered.rlim_cur = static_cast<rlim_t>(bytes);
  // A soft limit above a finite hard limit would be refused, so this returns before the signal is
  // touched; for example, with a 1 MiB hard limit and 2 MiB requested, Valid() is false.
  if (impl_->saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > impl_->saved.rlim_max) return;
  // A write that crosses the limit is then cut short instead of ending the
  // process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // The previous SIGXFSZ disposition is kept in savedAction so that it can be put back.
  if (::sigaction(SIGXFSZ, &ignore, &impl_->savedAction) != 0) return;
  // If lowering fails, the signal disposition is restored so a failed construction leaves the
  // process as it was.
  if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
    ::sigaction(SIGXFSZ, &impl_->savedAction, nullptr);
    return;
  }
  impl_->valid = true;
}

FileSizeLimit::~FileSizeLimit() {
  // Only a limit that was fully applied is undone.
  if (!impl_->valid) return;
  ::setrlimit(RLIMIT_FSIZE, &impl_->saved);
  ::sigaction(SIGXFSZ, &impl_->savedAction, nullptr);
}

bool FileSizeLimit::Valid() const { return impl_->valid; }

bool CreateFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }

// ------------------------------------------------------------------ threads

void ExitCurrentThread() { ::pthread_exit(nullptr); }

// ------------------------------------------------------------------ floating point

void UseHostileFloatEnvironment() {
  ::fesetenv(FE_DFL_ENV);
  ::feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#if defined(__x86_64__) || defined(__i386__)
  fpu_control_t control = 0;
  _FPU_GETCW(control);
  // OR keeps the exception masks that feenableexcept cleared and only sets the precision-control
  // bits.
  control = static_cast<fpu_control_t>(control | _FPU_EXTENDED);
  _FPU_SETCW(control);
#endif
}

FloatEnvironmentState CurrentFloatEnvironment() {
  FloatEnvironmentState state;
#if defined(__x86_64__)
  // The six flags, the denormal-operand flag (which FE_ALL_EXCEPT leaves
  // out) included.
  constexpr unsigned kFlags = 0x3F;
  fenv_t env;
  ::fegetenv(&env);
  state.x87Control = env.__control_word;
  state.x87Flags = env.__status_word & kFlags;
  // The control part of MXCSR is every bit above the six flag bits.
  state.sseControl = env.__mxcsr & ~kFlags;
  state.sseFlags = env.__mxcsr & kFlags;
#else
  // Enabled exceptions stay in the low bits and the rounding mode is shifted up 16 bits, so one
  // field compares both.
  state.sseControl = static_cast<std::uint32_t>(::fegetexcept()) | static_cast<std::uint32_t>(::fegetround()) << 16;
  state.sseFlags = static_cast<std::uint32_t>(::fetestexcept(FE_ALL_EXCEPT));
#endif
  return state;
}

}  // namespace kestrova::os

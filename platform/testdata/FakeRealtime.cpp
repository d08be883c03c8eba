// For tests (POSIX only): a library preloaded into a test's child process
// (LD_PRELOAD) that shows the wall clock (CLOCK_REALTIME) the number of
// seconds ahead given in KESTROVA_REALTIME_AHEAD (default 3600). To the
// process this is what the wall clock being set back looks like to a wait
// that began before: a deadline taken from the wall clock lies that far in
// the future of the real one. The monotonic clock is left as it is. No
// state; any thread.
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

namespace {

using ClockGetTime = int (*)(clockid_t, struct timespec*);

ClockGetTime RealClockGetTime() {
  static const auto real = reinterpret_cast<ClockGetTime>(::dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

long Ahead() {
  static const long seconds = [] {
    const char* text = ::getenv("KESTROVA_REALTIME_AHEAD");
    return text != nullptr ? ::strtol(text, nullptr, 10) : 3600L;
  }();
  return seconds;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t clock, struct timespec* time) {
  const ClockGetTime real = RealClockGetTime();
  if (real == nullptr) return -1;
  const int result = real(clock, time);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
    time->tv_sec += Ahead();
  }
  return result;
}

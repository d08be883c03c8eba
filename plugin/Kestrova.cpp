// The library's boundary with the host: the four exports and the global
// state that joins them. Init_Plugin and Finalize_Plugin may come from any
// thread, also from two at once and from inside the answer callback;
// Command_Plugin from any host thread; GetName_Plugin anywhere. No failure
// leaves an export (only a thread's own end, pthread_exit, passes through).
#include "Kestrova.h"

#include <atomic>
#include <exception>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "os.h"
#include "osGuard.h"
#include "uLog.h"
#include "uPlugInConst.h"
#include "uVoicePlugin.h"

// The exports must keep the calling convention of the host contract; on
// 32-bit Windows stdcall is part of the function type, so a mismatch fails here.
static_assert(std::is_same_v<decltype(&Init_Plugin), tInitPlugin>);
static_assert(std::is_same_v<decltype(&GetName_Plugin), tGetNamePlugin>);
static_assert(std::is_same_v<decltype(&Finalize_Plugin), tFinalizePlugin>);
static_assert(std::is_same_v<decltype(&Command_Plugin), tCommandPlugin>);
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
static_assert(
    !std::is_same_v<tAnswerCallback, void (*)(std::uint32_t, const char*, const char*, std::int32_t, std::uint32_t)>,
    "the answer callback must be stdcall");
static_assert(!std::is_same_v<tCommandPlugin, std::int32_t (*)(std::uint32_t, const void*, std::uint32_t)>,
              "the exports must be stdcall");
#endif

namespace kestrova {
namespace {

// The state below lives as long as the process and is never destroyed:
// nothing of it has a destructor that runs at exit or when the library is
// unloaded (the log's is kept the same way, see uLog). A host may end its
// process, or let the system unload the library, without Finalize_Plugin;
// the worker may then still be running, even inside the host's callback,
// while exit destroys the objects of the host, of this library and of the
// libraries it loaded in an order that nobody here chooses. State that a
// destructor took away would meet such a worker half-way ("pure virtual
// method called"); state that is never taken away cannot. What the end of
// the process does instead is StopAtProcessExit below: it stops the worker
// before anything it uses could go, waits for it a bounded time and leaves
// the rest to the system.

// Read by the worker at every answer, written by every Init_Plugin; each is
// one whole value, so no lock is needed.
std::atomic<tAnswerCallback> AnswerCallback{nullptr};
std::atomic<std::uint32_t> HostContext{0};

// The running processor, owned here: set only once the processor is fully
// built, cleared before it is destroyed (by Finalize_Plugin, or by itself
// when it ended on its own thread).
std::atomic<tTextFileVoiceProcessor*> VoiceProcessor{nullptr};

// Init_Plugin and Finalize_Plugin hold this from start to end, the log's
// set-up and shut-down included, so that a host that calls them from two
// threads at once gets one after the other.
std::mutex& LifecycleLock() {
  static os::NeverDestroyed<std::mutex> lock;
  return lock.Get();
}

// Whether StopAtProcessExit is registered (under the lifecycle lock).
bool ExitStepRegistered = false;
// Set (under the lifecycle lock) once the process is ending: nothing starts
// again.
bool ProcessEnding = false;

// Set (under the lifecycle lock) when Finalize_Plugin came from inside the
// answer callback: the worker still runs and logs its last lines, so it
// closes the log itself once it has ended, unless the plug-in was started
// again meanwhile.
bool LogCloseDeferred = false;

void CloseLogAfterWorker() noexcept {
  // Nothing leaves a thread's last act.
  os::GuardedQuietly([] {
    const std::lock_guard<std::mutex> guard(LifecycleLock());
    if (LogCloseDeferred && VoiceProcessor.load() == nullptr) ClosePluginLog();
    LogCloseDeferred = false;
  });
}

// Takes the lifecycle lock. On a worker thread (Init_Plugin or
// Finalize_Plugin from inside the answer callback) it never waits for a
// thread that holds the lock to stop this very worker, which would wait
// for the other forever: false then, and the call does nothing.
bool EnterLifecycle(std::unique_lock<std::mutex>& lock) {
  tTextFileVoiceProcessor* const self = tTextFileVoiceProcessor::OfCurrentThread();
  if (self == nullptr) {
    lock.lock();
    return true;
  }
  while (!lock.try_lock()) {
    if (VoiceProcessor.load() == self && self->Terminated()) return false;
    os::SleepMilliseconds(1);
  }
  return true;
}

// The end of the process through exit() or a return from main, with the
// plug-in still started (POSIX; see os::AtProcessExit for Windows). Runs
// on the thread that ends the process, while the others still run, maybe
// inside Command_Plugin or the worker inside the host's callback: the
// worker is asked to stop, no answer goes to the host from now on, and the
// worker gets a bounded time to leave (its task in hand stops at once, a
// load in progress within a few thousand lines). Once it has left, its
// last lines are written and the log is closed, its log client finalised.
// One that has not (a callback waiting for the thread that ends the
// process) is left running on state that stays. The processor is not
// freed: a host thread may still be inside Command_Plugin with it.
void StopAtProcessExit() {
  // The process ends whatever happens here.
  os::GuardedQuietly([] {
    std::unique_lock<std::mutex> lock(LifecycleLock(), std::defer_lock);
    const std::int64_t deadline = os::MonotonicMilliseconds() + kExitWaitMs;
    // An Init_Plugin or Finalize_Plugin in progress on another thread gets
    // the same bounded time.
    while (!lock.try_lock()) {
      if (os::MonotonicMilliseconds() >= deadline) return;
      os::SleepMilliseconds(1);
    }
    ProcessEnding = true;
    AnswerCallback.store(nullptr);
    tTextFileVoiceProcessor* const processor = VoiceProcessor.load();
    if (processor != nullptr) {
      // exit() from inside the answer callback: this is the worker, which
      // ends with the process.
      if (processor == tTextFileVoiceProcessor::OfCurrentThread()) return;
      const std::int64_t left = deadline - os::MonotonicMilliseconds();
      if (!processor->LeaveAtExit(static_cast<unsigned>(left > 0 ? left : 0))) {
        LogMessage(kLogExitWorkerLeftRunning);
        return;
      }
      LogMessage(kLogExitWithoutFinalize);
    }
    LogCloseDeferred = false;
    ClosePluginLog();
  });
}

}  // namespace
}  // namespace kestrova

using namespace kestrova;

extern "C" {

KESTROVA_EXPORT void KESTROVA_STDCALL Init_Plugin(const char** nameOut, tAnswerCallback callback,
                                                  std::uint32_t context) {
  // The log computes in floating point (the log client's time stamp) on the
  // host's thread, whose settings may trap; the host gets its own back.
  const os::FloatEnvironmentScope hostThread;
  os::Guarded(
      [&] {
        std::unique_lock<std::mutex> lock(LifecycleLock(), std::defer_lock);
        if (!EnterLifecycle(lock)) return;
        if (nameOut != nullptr) *nameOut = kPluginName;
        // Once the process is ending nothing starts again (a host's static
        // destructor may call in).
        if (ProcessEnding) return;
        OpenPluginLog();
        AnswerCallback.store(callback);
        HostContext.store(context);
        if (VoiceProcessor.load() != nullptr) return;
        LogMessage(kLogInitialized);
        auto processor = std::make_unique<tTextFileVoiceProcessor>(AnswerCallback, HostContext);
        // Registered once the log is open, so that it runs before the exit
        // handlers of a log-client library that the log loaded.
        if (!ExitStepRegistered) ExitStepRegistered = os::AtProcessExit(&StopAtProcessExit);
        VoiceProcessor.store(processor.release());
      },
      [](std::exception_ptr failure) noexcept {
        // No worker: the plug-in stays stopped and Command_Plugin returns 1.
        LogFailure(kLogMainException, std::move(failure));
      });
}

KESTROVA_EXPORT const char* KESTROVA_STDCALL GetName_Plugin(const char** nameOut) {
  if (nameOut != nullptr) *nameOut = kPluginName;
  return kPluginName;
}

KESTROVA_EXPORT void KESTROVA_STDCALL Finalize_Plugin(void) {
  const os::FloatEnvironmentScope hostThread;
  std::unique_lock<std::mutex> lock(LifecycleLock(), std::defer_lock);
  const bool entered = os::Guarded(
      [&] {
        if (!EnterLifecycle(lock)) return false;
        // After the exit step (a host's static destructor): the worker was
        // stopped there and may still be running; nothing is freed under it.
        if (ProcessEnding) return false;
        if (tTextFileVoiceProcessor* processor = VoiceProcessor.load()) {
          processor->Terminate();
          if (processor == tTextFileVoiceProcessor::OfCurrentThread()) {
            // From inside the answer callback, on the worker itself, which
            // cannot wait for its own end: it stops once the callback has
            // returned and then frees itself.
            VoiceProcessor.store(nullptr);
            static_cast<void>(processor->EndOnItsOwnThread(&CloseLogAfterWorker));
            LogMessage(kLogFinalizeInCallback);
            LogMessage(kLogFinalized);
            LogCloseDeferred = true;
            return false;
          }
          processor->WaitFor();
          VoiceProcessor.store(nullptr);
          delete processor;
          LogMessage(kLogFinalized);
        }
        return true;
      },
      [](std::exception_ptr failure) noexcept {
        LogFailure(kLogMainException, std::move(failure));
        return true;
      });
  if (!entered) return;
  // Still under the lock: an Init_Plugin on another thread cannot open a
  // log while this one is being closed.
  LogCloseDeferred = false;
  ClosePluginLog();
}

KESTROVA_EXPORT std::int32_t KESTROVA_STDCALL Command_Plugin(std::uint32_t tag, const void* data, std::uint32_t size) {
  tTextFileVoiceProcessor* processor = VoiceProcessor.load();
  if (processor == nullptr) return kCommandNotStarted;
  // A host that hands bytes without a buffer is refused instead of read.
  if (data == nullptr && size > 0) return kCommandRefused;
  return os::Guarded([&] { return processor->AddVoiceTask(tag, data, size) ? kCommandQueued : kCommandRefused; },
                     [](std::exception_ptr failure) noexcept {
                       // Nothing was queued, so no answer will come: say so with 2, not 0.
                       // Only this path computes in floating point (the log's time stamp).
                       const os::FloatEnvironmentScope hostThread;
                       LogFailure(kLogMainException, std::move(failure));
                       return kCommandRefused;
                     });
}

}  // extern "C"

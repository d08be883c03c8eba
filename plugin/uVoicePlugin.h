// The voice processor: the queue that carries requests from the host's
// threads to the worker, the request path (parse a request, compose its
// message, build the answer) and the worker thread that runs it.
//
// Threads: tTaskQueue's NewTask and AddTask may be used from any thread
// (the host's), TakeTask, TakeAll, Started and Recycle by the one consumer
// (the worker). tTextFileVoiceProcessor::AddVoiceTask
// and Terminate may be called from any thread; everything else of the
// processor runs on its worker thread, or, for tVoiceTaskHandler used on its
// own, on the one thread that owns the handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrova.h"
#include "os.h"
#include "scnConst.h"
#include "scnTypes.h"
#include "uVoiceRequest.h"

namespace kestrova {

class tAutoVoiceHolder;

// One host command: the host's tag (echoed in the answer) and the plug-in's
// own copy of the request bytes. Whoever holds the task last frees it (or
// gives it back to its queue's pool).
struct VoiceTask {
  VoiceTask(std::uint32_t hostTag, const void* data, std::uint32_t dataSize);
  // Holds another command, reusing the storage it has.
  void Assign(std::uint32_t hostTag, const void* data, std::uint32_t dataSize);

  std::uint32_t HostTag = 0;
  std::vector<char> Data;  // exactly DataSize bytes, empty when DataSize is 0
  std::uint32_t DataSize = 0;
};

using tTaskBatch = std::vector<std::unique_ptr<VoiceTask>>;

// First in, first out, bounded: refuses a task while more than kQueueLimit
// are waiting. The consumer takes every waiting task under one lock
// (TakeAll); a producer wakes it only when it sleeps, so a busy worker
// costs its producers one lock and no system call. Spent tasks go back to
// a small pool, so that a steady stream of requests costs no allocation.
class tTaskQueue {
 public:
  tTaskQueue();
  ~tTaskQueue();
  tTaskQueue(const tTaskQueue&) = delete;
  tTaskQueue& operator=(const tTaskQueue&) = delete;

  // A task holding a copy of the bytes, taken from the pool when it has
  // one. Any thread.
  std::unique_ptr<VoiceTask> NewTask(std::uint32_t hostTag, const void* data, std::uint32_t dataSize);
  // Appends the task and takes ownership of it (true), or refuses it and
  // leaves it with the caller (false). Any thread.
  bool AddTask(std::unique_ptr<VoiceTask>& task);
  // The oldest task, waiting at most `timeoutMs` for one (0 only tests);
  // nullptr on time-out. The consumer only.
  std::unique_ptr<VoiceTask> TakeTask(unsigned timeoutMs);
  // Every waiting task, oldest first, in place of what `batch` held,
  // waiting at most `timeoutMs` for one; false (the batch empty) on
  // time-out. The tasks count as waiting, for the bound and for Count,
  // until the consumer says it has started each (Started) or gives the
  // batch back (Recycle). The consumer only.
  bool TakeAll(unsigned timeoutMs, tTaskBatch& batch);
  // One task of the batch taken last is in hand now.
  void Started() { taken_.fetch_sub(1, std::memory_order_relaxed); }
  // Gives a batch back once done with: `unstarted` of its tasks, the last
  // ones, were never started (freed unanswered). Small tasks go to the
  // pool; the batch ends empty.
  void Recycle(tTaskBatch& batch, std::size_t unstarted);
  // Frees every waiting task.
  void Clear();
  // Number of waiting tasks.
  std::size_t Count();

 private:
  os::RecursiveLock lock_;  // guards items_, head_ and sleeping_
  // One unit when a producer found the consumer asleep; a unit left over
  // from a wait that timed out just before is skipped by the next wait.
  os::Semaphore wake_;
  tTaskBatch items_;       // waiting tasks from head_ on, oldest first
  std::size_t head_ = 0;   // tasks before it were taken one by one
  bool sleeping_ = false;  // the consumer waits for wake_
  // Handed out by TakeAll and not yet started.
  std::atomic<std::size_t> taken_{0};
  std::mutex poolLock_;  // guards pool_; never held with lock_
  tTaskBatch pool_;
};

// Logs a failure caught at an operation's boundary as the operation's
// prefix followed by the failure's message. Never raises.
void LogFailure(const char* prefix, std::exception_ptr failure) noexcept;

// The answer text, in place of what `out` held: four name=value lines
// joined by CR LF, no line end after the last one.
void FormatAnswerInto(std::int32_t requestId, std::int32_t status, std::string_view error, std::string_view result,
                      std::string& out);

// The request path, free of threads: parses one task into the request
// fields, composes its message with the engine and answers through
// DeliverAnswer. tTextFileVoiceProcessor runs it on its worker; tests and
// fuzzers drive it directly (see AnswerVoiceRequest).
class tVoiceTaskHandler {
 public:
  tVoiceTaskHandler();
  virtual ~tVoiceTaskHandler();
  tVoiceTaskHandler(const tVoiceTaskHandler&) = delete;
  tVoiceTaskHandler& operator=(const tVoiceTaskHandler&) = delete;

  // Parses and answers one task. Failures that escape parsing reach the
  // caller (the worker logs them); composing and answering catch their own.
  void ProcessVoiceTask(const VoiceTask& task);
  // The same for request text that the caller keeps: nothing is copied.
  void ProcessVoiceRequest(std::uint32_t hostTag, std::string_view request);
  // Reads the request into the fields; false with `error` set when the
  // request cannot be served.
  bool ParseVoiceTask(const VoiceTask& task, std::string& error);
  bool ParseVoiceRequest(std::uint32_t hostTag, std::string_view request, std::string& error);
  // Selects the request's language, composes every selected identifier and
  // answers.
  void ProcessCurrentVoiceTask();
  void DoAnswerMsg(std::int32_t status, std::string_view result, std::string_view error);
  void DoAnswerError(std::string_view error);

  // The engine used for composing; not owned. May be null only while
  // LoadStatus is not kScnResultOk.
  void SetEngine(tAutoVoiceHolder* engine) { engine_ = engine; }
  // A flag that, once set, ends the composition in hand at once (the
  // request then gets no answer); null: none. It must outlive the handler.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  // The result of the scenario load (LoadScenario's): requests are refused
  // while it is not kScnResultOk.
  void SetLoadStatus(std::int32_t status) { LoadStatus_ = status; }

  // Gives up what the last request left in the handler's buffers (its
  // parameters) when that is more than an ordinary request leaves: after a
  // request of megabytes the worker goes back to its usual size.
  void ShrinkAfterLargeRequest();

  // The request in hand, as ParseVoiceTask left it.
  const tVoiceRequest& Request() const { return request_; }
  const tNameValueList& Params() const { return request_.Params(); }
  const std::string& Section() const { return request_.Section(); }
  std::int32_t Language() const { return request_.Language(); }
  std::int32_t FirstIdent() const { return request_.FirstIdent(); }
  std::int32_t LastIdent() const { return request_.LastIdent(); }
  std::uint32_t HostTag() const { return HostTag_; }
  std::int32_t RequestID() const { return request_.RequestID(); }
  bool ListMode() const { return request_.ListMode(); }
  const std::vector<std::int32_t>& IdentList() const { return request_.IdentList(); }

 protected:
  // Whether anybody takes answers now; when not, no answer text is built.
  virtual bool AnswerWanted() const = 0;
  // Hands one answer to its receiver. May raise; DoAnswerMsg logs it.
  virtual void DeliverAnswer(std::uint32_t hostTag, const std::string& answer) = 0;

  // The result of the scenario load (LoadScenario's); not usable until the
  // first load.
  std::int32_t LoadStatus_ = kScnResultError;

 private:
  // ---------------------------------------------------------- processing steps
  // Composes the selected identifiers' messages into the result, until the
  // request's bounds cut it.
  void ComposeResult();
  // Logs what the engine asks to be logged (a plural rule it refused,
  // tables it could not build).
  void LogEngineNotices();

  tAutoVoiceHolder* engine_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  // The request text in hand, for the log line of a refusal.
  std::string_view requestText_;
  // The request in hand, read; kept between requests for its buffers.
  tVoiceRequest request_;
  std::uint32_t HostTag_ = 0;
  // The composed result and the answer text, kept between requests so that
  // the usual answer costs no allocation.
  std::string result_;
  std::string answer_;
};

// Answers one request the way the worker does, in the calling thread: the
// answer text, or nothing when the request gets no answer (a failure while
// composing). `loadStatus` stands for the result of the scenario load.
std::optional<std::string> AnswerVoiceRequest(std::string_view request, tAutoVoiceHolder* engine,
                                              std::int32_t loadStatus = kScnResultOk);

// AnswerVoiceRequest for many requests in a row, with one handler whose
// buffers are reused as the worker reuses its own. One thread at a time.
class tVoiceRequestAnswerer {
 public:
  explicit tVoiceRequestAnswerer(tAutoVoiceHolder* engine, std::int32_t loadStatus = kScnResultOk);
  ~tVoiceRequestAnswerer();
  tVoiceRequestAnswerer(const tVoiceRequestAnswerer&) = delete;
  tVoiceRequestAnswerer& operator=(const tVoiceRequestAnswerer&) = delete;

  // The answer text, or nullptr when the request gets no answer. Valid
  // until the next call.
  const std::string* Answer(std::string_view request);

 private:
  class Handler;
  std::unique_ptr<Handler> handler_;
};

// The clock by which repeated log lines are spaced: milliseconds that only
// move forward (os::MonotonicMilliseconds; tests step their own).
using tMonotonicClock = std::function<std::int64_t()>;

// What a processor may be given besides its callback and context (tests).
struct tProcessorOptions {
  // Spaces repeated log lines; os::MonotonicMilliseconds when empty.
  tMonotonicClock clock;
  // The directory of the scenario file, watched for changes, with its
  // trailing separator; the library's own directory (GetModuleDir) when
  // empty.
  std::string scenarioDir;
};

// The plug-in's one worker. Construction builds the queue, an empty engine
// and the directory watch, then starts the thread, which loads the scenario
// and serves tasks until Terminate. Answers go to the callback and context
// read from the two given places at the moment of each answer; both places
// must outlive the processor.
//
// Reloads: the watch reports an attribute change of any file of the
// library's directory, and a completed write, creation, removal or rename
// of the scenario file (or of the file it links to); the idle worker then
// loads the file into a new engine beside the one in use, and swaps them
// when the load ends. A file being written, held by a writer or changing
// while it is read is not loaded and the engine in use goes on serving; a
// file that cannot be read at all (not a regular file, too large, refused)
// is served as missing. Either is tried again on every idle pass until it
// loads; its failure is logged once and then at most once a minute.
//
// The processor is owned by whoever created it, except after
// EndOnItsOwnThread: then it frees itself on its thread once Execute has
// returned.
class tTextFileVoiceProcessor : public tVoiceTaskHandler {
 public:
  // Raises std::runtime_error when the thread cannot be started.
  tTextFileVoiceProcessor(const std::atomic<tAnswerCallback>& callback, const std::atomic<std::uint32_t>& context,
                          tProcessorOptions options = {});
  // Stops and joins the thread if that has not happened yet, then frees the
  // waiting tasks unanswered.
  ~tTextFileVoiceProcessor() override;

  // Queues a task (true, ownership taken) or refuses it while stopping or
  // when the queue is full (false, the caller keeps it). Any thread.
  bool AddVoiceTask(std::unique_ptr<VoiceTask>& task);
  // The same for a copy of the host's bytes, in a task from the queue's
  // pool. Any thread. May raise std::bad_alloc (nothing queued then).
  bool AddVoiceTask(std::uint32_t hostTag, const void* data, std::uint32_t dataSize);
  // Asks the worker to stop; it finishes the task in hand first. Any thread.
  void Terminate() { Terminated_.store(true); }
  bool Terminated() const { return Terminated_.load(); }
  // Blocks until the worker has ended.
  void WaitFor() { thread_.Join(); }
  // For the end of the process without Finalize_Plugin: waits at most
  // `milliseconds` for the worker to leave Execute (true when it has), then
  // gives the thread up without joining it. Whether or not it ended, the
  // processor must then stay as it is until the process is gone: a worker
  // still inside the host's callback may go on using it. One call only;
  // not on the worker itself.
  bool LeaveAtExit(unsigned milliseconds);
  // Called on the worker thread itself (Finalize_Plugin from inside the
  // answer callback), where nobody can wait for the worker: stops it, and
  // the processor frees itself once the task in hand is done and Execute
  // has returned, then calls `afterEnd` (on the same thread; it must not
  // raise). The library stays loaded until the thread has left it; false
  // when that could not be arranged. The caller gives up ownership.
  bool EndOnItsOwnThread(std::function<void()> afterEnd);
  // The processor whose worker thread calls, or null on any other thread.
  static tTextFileVoiceProcessor* OfCurrentThread();
  // True once the worker thread has gone (ended inside the answer
  // callback): tasks are refused from then on.
  bool WorkerGone() const { return workerGone_.load(); }
  // Number of tasks waiting in the queue.
  std::size_t QueuedCount() { return Queue_.Count(); }
  // How many languages of the scenario in use the worker has built ahead
  // of their first request so far (tests). Any thread.
  std::size_t WarmLanguages() const { return warmLanguages_.load(std::memory_order_relaxed); }
  // Whether the worker has languages of the scenario in use left to build
  // ahead (tests). Any thread.
  bool BuildingAhead() const { return warming_.load(std::memory_order_relaxed); }
  const std::string& ScenarioDir() const { return ScenarioDir_; }

  // The directory of the library's own module file, with its trailing
  // separator.
  static std::string GetModuleDir();

 protected:
  bool AnswerWanted() const override;
  void DeliverAnswer(std::uint32_t hostTag, const std::string& answer) override;

 private:
  void Execute();
  // Processes one task of the batch in hand; a failure is logged, and the
  // floating-point settings are ours again afterwards.
  void ProcessTaskInHand(const VoiceTask& task);
  // Loads the scenario file into a new engine and puts it in place of the
  // one in use: true when that was done (the file loaded, or found
  // missing). False when the load is to be tried again: while the file is
  // being written, held by a writer or changing, the engine in use stays;
  // a file that cannot be read at all is served as a missing one.
  bool LoadVoiceScenario();
  void InstallEngine(std::unique_ptr<tAutoVoiceHolder> engine, std::int32_t status);
  void CheckScenarioChange();
  // One slice of building the scenario's languages ahead of their first
  // requests (tAutoVoiceHolder::BuildNextColdSlice), between tasks.
  void WarmNextSlice();
  // Logs the failure of a load: a failure like the last one only when a
  // minute has passed since it was last logged, good loads in between or
  // not.
  void LogLoadFailure(std::string message);

  tTaskQueue Queue_;
  std::unique_ptr<tAutoVoiceHolder> Holder_;
  std::string ScenarioDir_;
  std::unique_ptr<os::DirectoryWatch> ChangeHandle_;
  bool reloadPending_ = false;  // a load that could not be made yet
  // The engine in use has languages left to build ahead (written by the
  // worker only), and how many it has built.
  std::atomic<bool> warming_{false};
  std::atomic<std::size_t> warmLanguages_{0};
  const std::atomic<tAnswerCallback>& callback_;
  const std::atomic<std::uint32_t>& context_;
  tMonotonicClock clock_;
  // The failures logged lately, each with when it was logged and how often
  // it came again since: a file whose failures alternate (held by a writer,
  // then too large) logs each reason at most once a minute.
  struct tLoggedFailure {
    std::string message;
    std::int64_t loggedAt = 0;
    std::uint64_t notLogged = 0;
  };
  static constexpr std::size_t kLoggedFailuresKept = 8;
  std::vector<tLoggedFailure> loggedFailures_;
  std::atomic<bool> Terminated_{false};
  std::atomic<bool> workerGone_{false};
  bool selfOwned_ = false;  // worker thread only (EndOnItsOwnThread)
  std::function<void()> afterEnd_;
  // Released once when the worker leaves Execute (LeaveAtExit waits for it).
  os::Semaphore left_{0, 1};
  os::Thread thread_;  // last: joined before the members it uses go away
};

}  // namespace kestrova

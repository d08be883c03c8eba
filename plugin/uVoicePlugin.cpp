// The voice processor: task queue, request path and worker thread.
#include "uVoicePlugin.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <iterator>
#include <mutex>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "os.h"
#include "osGuard.h"
#include "scnCommaList.h"
#include "scnConst.h"
#include "scnNumberText.h"
#include "scnText.h"
#include "scnVoices.h"
#include "uLog.h"
#include "uPlugInConst.h"

namespace kestrova {

void LogFailure(const char* prefix, std::exception_ptr failure) noexcept {
  // Logging never disturbs the plug-in; a line that cannot be built is lost.
  os::GuardedQuietly([&] { LogMessage(std::string(prefix) + os::FailureText(failure, kUnknownFailure)); });
}

// ------------------------------------------------------------------ VoiceTask

VoiceTask::VoiceTask(std::uint32_t hostTag, const void* data, std::uint32_t dataSize) {
  Assign(hostTag, data, dataSize);
}

void VoiceTask::Assign(std::uint32_t hostTag, const void* data, std::uint32_t dataSize) {
  const auto* bytes = static_cast<const char*>(data);
  Data.assign(bytes, dataSize > 0 ? bytes + dataSize : bytes);
  HostTag = hostTag;
  DataSize = dataSize;
}

// ------------------------------------------------------------------ tTaskQueue

namespace {

// The pool keeps up to this many spent tasks of at most kPooledTaskBytes
// each: enough for the requests that a few busy host threads keep in
// flight, and little memory (a quarter MiB at most).
constexpr std::size_t kPooledTasks = 128;
constexpr std::size_t kPooledTaskBytes = 2048;
// A list of waiting tasks that grew beyond this many slots (a burst of
// thousands) is not kept at that size once the worker has taken it.
constexpr std::size_t kKeptTaskSlots = 1024;

}  // namespace

tTaskQueue::tTaskQueue() : wake_(0, kSemaphoreMaximum) {}

tTaskQueue::~tTaskQueue() { Clear(); }

std::unique_ptr<VoiceTask> tTaskQueue::NewTask(std::uint32_t hostTag, const void* data, std::uint32_t dataSize) {
  std::unique_ptr<VoiceTask> task;
  {
    std::lock_guard<std::mutex> guard(poolLock_);
    if (!pool_.empty()) {
      task = std::move(pool_.back());
      pool_.pop_back();
    }
  }
  if (!task) return std::make_unique<VoiceTask>(hostTag, data, dataSize);
  // Copied outside both locks: a long request holds up nobody.
  task->Assign(hostTag, data, dataSize);
  return task;
}

bool tTaskQueue::AddTask(std::unique_ptr<VoiceTask>& task) {
  if (!task) return false;
  os::LockGuard guard(lock_);
  // Strictly more than the limit refuses, so at most one more waits; the
  // tasks that the worker took but has not started still wait.
  if (items_.size() - head_ + taken_.load(std::memory_order_relaxed) > kQueueLimit) return false;
  items_.push_back(std::move(task));
  if (sleeping_) {
    sleeping_ = false;
    // Under the lock: once it is left, the worker may end and free the
    // queue (Finalize_Plugin from inside the callback), semaphore and all.
    static_cast<void>(wake_.Release());
  }
  return true;
}

std::unique_ptr<VoiceTask> tTaskQueue::TakeTask(unsigned timeoutMs) {
  tTaskBatch one;
  {
    os::LockGuard guard(lock_);
    if (head_ < items_.size()) {
      std::unique_ptr<VoiceTask> task = std::move(items_[head_++]);
      if (head_ == items_.size()) {
        items_.clear();
        head_ = 0;
      }
      return task;
    }
  }
  if (timeoutMs == 0 || !TakeAll(timeoutMs, one)) return nullptr;
  // Woken by a producer: the first is taken, the rest wait again in front.
  os::LockGuard guard(lock_);
  taken_.fetch_sub(one.size(), std::memory_order_relaxed);
  std::unique_ptr<VoiceTask> task = std::move(one.front());
  if (one.size() > 1) {
    if (head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(head_), std::make_move_iterator(one.begin() + 1),
                  std::make_move_iterator(one.end()));
  }
  return task;
}

bool tTaskQueue::TakeAll(unsigned timeoutMs, tTaskBatch& batch) {
  batch.clear();
  const auto takeWaiting = [&] {
    if (head_ == 0) {
      // The two lists trade places: the emptied batch's slots serve the
      // producers next.
      items_.swap(batch);
    } else {
      batch.assign(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(head_)),
                   std::make_move_iterator(items_.end()));
      items_.clear();
      head_ = 0;
    }
    if (items_.capacity() > kKeptTaskSlots) tTaskBatch().swap(items_);
    taken_.fetch_add(batch.size(), std::memory_order_relaxed);
  };
  {
    os::LockGuard guard(lock_);
    if (head_ < items_.size()) {
      takeWaiting();
      return true;
    }
    if (timeoutMs == 0) return false;
    sleeping_ = true;
  }
  // Waits outside the lock, so that a sleeping worker never blocks a
  // producer; the deadline stands however often a left-over unit wakes it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const bool woken = left.count() > 0 && wake_.Wait(static_cast<unsigned>(left.count()));
    os::LockGuard guard(lock_);
    if (head_ < items_.size()) {
      sleeping_ = false;
      takeWaiting();
      return true;
    }
    if (!woken) {
      sleeping_ = false;
      return false;
    }
  }
}

void tTaskQueue::Recycle(tTaskBatch& batch, std::size_t unstarted) {
  taken_.fetch_sub(unstarted, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> guard(poolLock_);
    for (std::unique_ptr<VoiceTask>& task : batch) {
      if (!task || pool_.size() == kPooledTasks || task->Data.capacity() > kPooledTaskBytes) continue;
      if (pool_.capacity() == 0) pool_.reserve(kPooledTasks);
      pool_.push_back(std::move(task));
    }
  }
  // What the pool did not keep is freed here, outside its lock.
  batch.clear();
  if (batch.capacity() > kKeptTaskSlots) tTaskBatch().swap(batch);
}

void tTaskQueue::Clear() {
  tTaskBatch waiting;
  {
    os::LockGuard guard(lock_);
    waiting.swap(items_);
    head_ = 0;
  }
  // Freed outside the lock; a pool reserve is not kept either.
  std::lock_guard<std::mutex> guard(poolLock_);
  pool_.clear();
  pool_.shrink_to_fit();
}

std::size_t tTaskQueue::Count() {
  os::LockGuard guard(lock_);
  return items_.size() - head_ + taken_.load(std::memory_order_relaxed);
}

// ------------------------------------------------------------------ answers

namespace {

// Result and answer buffers up to this size are kept for the next request.
constexpr std::size_t kKeptAnswerSize = 64 * 1024;

// A task's request text; a task that says it has no data has none.
std::string_view TaskText(const VoiceTask& task) {
  return std::string_view(task.Data.data(), task.DataSize == 0 ? 0 : task.Data.size());
}

// The first bytes of a request for a log line: control characters and the
// backslash written as C escapes, so the line stays one line; "..." when
// there was more.
std::string PrintableHead(std::string_view text, std::size_t bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes + 16);
  for (std::size_t i = 0; i < text.size() && i < bytes; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  if (text.size() > bytes) out += "...";
  return out;
}

std::string RequestLabel(std::int32_t requestId) {
  return std::string(kKeyRequestId) + "=" + std::to_string(requestId);
}

void AppendDecimal(std::string& out, std::int32_t value) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

}  // namespace

void FormatAnswerInto(std::int32_t requestId, std::int32_t status, std::string_view error, std::string_view result,
                      std::string& text) {
  text.clear();
  text.reserve(80 + error.size() + result.size());
  text.append(kKeyRequestId).append("=");
  AppendDecimal(text, requestId);
  text.append(kAnswerLineEnd);
  text.append(kKeyStatus).append("=");
  AppendDecimal(text, status);
  text.append(kAnswerLineEnd);
  text.append(kKeyError).append("=").append(error).append(kAnswerLineEnd);
  text.append(kKeyResult).append("=").append(result);
}

// ------------------------------------------------------------------ tVoiceTaskHandler

tVoiceTaskHandler::tVoiceTaskHandler() = default;
tVoiceTaskHandler::~tVoiceTaskHandler() = default;

void tVoiceTaskHandler::ProcessVoiceTask(const VoiceTask& task) { ProcessVoiceRequest(task.HostTag, TaskText(task)); }

void tVoiceTaskHandler::ProcessVoiceRequest(std::uint32_t hostTag, std::string_view request) {
  struct InHand {
    std::string_view& request;
    ~InHand() { request = {}; }
  } inHand{requestText_};
  requestText_ = request;
  std::string error;
  if (!ParseVoiceRequest(hostTag, request, error)) {
    DoAnswerError(error);
  } else if (LoadStatus_ != kScnResultOk || engine_ == nullptr) {
    DoAnswerError(kErrNoScenario);
  } else {
    ProcessCurrentVoiceTask();
  }
}

bool tVoiceTaskHandler::ParseVoiceTask(const VoiceTask& task, std::string& error) {
  return ParseVoiceRequest(task.HostTag, TaskText(task), error);
}

bool tVoiceTaskHandler::ParseVoiceRequest(std::uint32_t hostTag, std::string_view text, std::string& error) {
  HostTag_ = hostTag;
  if (!request_.Read(text, error)) return false;
  if (request_.ParamsCut()) {
    LogMessage(RequestLabel(RequestID()) + ": only its first " + std::to_string(kMaxRequestParams) +
               " parameters are kept");
  }
  return true;
}

void tVoiceTaskHandler::ComposeResult() {
  // The messages are composed straight into the result, one item each.
  result_.clear();
  request_.ComposeSelection(
      [this](std::int32_t ident, bool& stop, std::string& out) {
        engine_->AppendRangeIdentMessage(request_.Section(), request_.Params(), ident, stop, out);
      },
      [this] { return engine_->Cut().request || engine_->Cut().stopped; }, result_);
}

void tVoiceTaskHandler::LogEngineNotices() {
  for (const std::string& notice : engine_->TakeNotices()) LogMessage(notice);
}

void tVoiceTaskHandler::ProcessCurrentVoiceTask() {
  const std::int32_t selected = engine_->SelectLanguage(request_.Language());
  LogEngineNotices();
  if (!request_.LanguageServes(selected)) {
    DoAnswerError(kErrSetLanguage);
    return;
  }
  os::Guarded(
      [&] {
        // One budget for the whole request; the worker's stop request ends the
        // composition at once.
        engine_->SetRequestBounds(kMaxRequestWork, stop_);
        ComposeResult();
        LogEngineNotices();
        const tCompositionCut& why = engine_->Cut();
        if (why.stopped) {
          // Stopped half-way: a part of the answer would be a wrong answer.
          LogMessage(RequestLabel(RequestID()) + ": composition stopped by Finalize_Plugin; no answer");
        } else {
          if (why.request) {
            LogMessage(RequestLabel(RequestID()) + ": the answer reached the bound of " +
                       std::to_string(kMaxRequestWork >> 20) + " MiB of composition; the rest of it is empty");
          } else if (why.ident) {
            LogMessage(RequestLabel(RequestID()) + ": the message of identifier " + std::to_string(why.identNumber) +
                       " reached the bound of " + std::to_string(kMaxComposedSize >> 20) +
                       " MiB of composition; the rest of that message is empty");
          }
          DoAnswerMsg(kStatusServed, result_, "");
        }
        // A huge result does not stay held between requests.
        if (result_.capacity() > kKeptAnswerSize) std::string().swap(result_);
      },
      [&](std::exception_ptr failure) noexcept {
        if (result_.capacity() > kKeptAnswerSize) std::string().swap(result_);
        LogFailure(kLogProcessException, std::move(failure));
      });
}

void tVoiceTaskHandler::DoAnswerMsg(std::int32_t status, std::string_view result, std::string_view error) {
  // The host's callback may end the thread (pthread_exit): the guard lets
  // it end.
  os::Guarded(
      [&] {
        if (!AnswerWanted()) return;
        FormatAnswerInto(RequestID(), status, error, result, answer_);
        if (answer_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
          throw std::length_error("answer too long");
        }
        DeliverAnswer(HostTag_, answer_);
      },
      [](std::exception_ptr failure) noexcept { LogFailure(kLogAnswerException, std::move(failure)); });
  if (answer_.capacity() > kKeptAnswerSize) std::string().swap(answer_);
}

void tVoiceTaskHandler::ShrinkAfterLargeRequest() { request_.ReleaseLargeParams(kKeptAnswerSize); }

void tVoiceTaskHandler::DoAnswerError(std::string_view error) {
  // A line that cannot be built is lost; the answer still goes.
  os::GuardedQuietly([&] {
    LogMessage(std::string(kLogRequestRefused) + RequestLabel(RequestID()) + ": " + std::string(error) + "; request (" +
               std::to_string(requestText_.size()) + " bytes): " + PrintableHead(requestText_, kLoggedRequestBytes));
  });
  DoAnswerMsg(kStatusRefused, "", error);
}

// ------------------------------------------------------------------ AnswerVoiceRequest

class tVoiceRequestAnswerer::Handler final : public tVoiceTaskHandler {
 public:
  std::string text;
  bool answered = false;

 protected:
  bool AnswerWanted() const override { return true; }
  void DeliverAnswer(std::uint32_t, const std::string& answer) override {
    text.assign(answer);
    answered = true;
  }
};

tVoiceRequestAnswerer::tVoiceRequestAnswerer(tAutoVoiceHolder* engine, std::int32_t loadStatus)
    : handler_(std::make_unique<Handler>()) {
  handler_->SetEngine(engine);
  handler_->SetLoadStatus(loadStatus);
}

tVoiceRequestAnswerer::~tVoiceRequestAnswerer() = default;

const std::string* tVoiceRequestAnswerer::Answer(std::string_view request) {
  handler_->answered = false;
  if (request.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  handler_->ProcessVoiceRequest(1, request);
  return handler_->answered ? &handler_->text : nullptr;
}

std::optional<std::string> AnswerVoiceRequest(std::string_view request, tAutoVoiceHolder* engine,
                                              std::int32_t loadStatus) {
  tVoiceRequestAnswerer answerer(engine, loadStatus);
  const std::string* answer = answerer.Answer(request);
  if (answer == nullptr) return std::nullopt;
  return *answer;
}

// ------------------------------------------------------------------ tTextFileVoiceProcessor

namespace {

// The processor whose worker runs on this thread.
tTextFileVoiceProcessor*& WorkerOfThisThread() {
  thread_local tTextFileVoiceProcessor* worker = nullptr;
  return worker;
}

}  // namespace

tTextFileVoiceProcessor::tTextFileVoiceProcessor(const std::atomic<tAnswerCallback>& callback,
                                                 const std::atomic<std::uint32_t>& context, tProcessorOptions options)
    : Holder_(std::make_unique<tAutoVoiceHolder>()),
      ScenarioDir_(options.scenarioDir.empty() ? GetModuleDir() : std::move(options.scenarioDir)),
      callback_(callback),
      context_(context),
      clock_(options.clock ? std::move(options.clock) : tMonotonicClock(&os::MonotonicMilliseconds)) {
  SetEngine(Holder_.get());
  SetStopFlag(&Terminated_);
  LoadStatus_ = kScnResultError;
  // Attribute changes of any file of this directory, and the writes,
  // renames and removals of the scenario file. Without a watch the scenario
  // is loaded once and never again.
  ChangeHandle_ = std::make_unique<os::DirectoryWatch>(ScenarioDir_, kScenarioFileName);
  if (!ChangeHandle_->Valid()) ChangeHandle_.reset();
  // Started last, so the thread sees a fully built processor. A processor
  // that owns itself (EndOnItsOwnThread) goes when Execute is left, however
  // it is left.
  if (!thread_.Start([this] {
        struct Release {
          tTextFileVoiceProcessor* processor;
          ~Release() {
            if (!processor->selfOwned_) {
              static_cast<void>(processor->left_.Release());
              return;
            }
            const std::function<void()> afterEnd = std::move(processor->afterEnd_);
            delete processor;
            if (afterEnd) afterEnd();
          }
        } release{this};
        Execute();
      })) {
    throw std::runtime_error("cannot start the worker thread");
  }
}

tTextFileVoiceProcessor::~tTextFileVoiceProcessor() {
  Terminate();
  WaitFor();
  // Waiting tasks are freed unanswered.
  Queue_.Clear();
}

bool tTextFileVoiceProcessor::AddVoiceTask(std::unique_ptr<VoiceTask>& task) {
  // A worker that has gone would never answer: refused, not queued.
  if (Terminated_.load() || workerGone_.load()) return false;
  return Queue_.AddTask(task);
}

bool tTextFileVoiceProcessor::AddVoiceTask(std::uint32_t hostTag, const void* data, std::uint32_t dataSize) {
  if (Terminated_.load() || workerGone_.load()) return false;
  std::unique_ptr<VoiceTask> task = Queue_.NewTask(hostTag, data, dataSize);
  return Queue_.AddTask(task);
}

tTextFileVoiceProcessor* tTextFileVoiceProcessor::OfCurrentThread() { return WorkerOfThisThread(); }

bool tTextFileVoiceProcessor::LeaveAtExit(unsigned milliseconds) {
  Terminate();
  const bool left = left_.Wait(milliseconds);
  // Not joined: a worker that has not left may never do so (a callback
  // waiting for the thread that is ending the process), and one that has
  // needs nothing more; the process takes both with it.
  thread_.Detach();
  return left;
}

bool tTextFileVoiceProcessor::EndOnItsOwnThread(std::function<void()> afterEnd) {
  Terminate();
  afterEnd_ = std::move(afterEnd);
  selfOwned_ = true;
  return thread_.KeepModuleUntilExit();
}

std::string tTextFileVoiceProcessor::GetModuleDir() { return os::DirectoryOf(os::OwnModuleFileName()); }

bool tTextFileVoiceProcessor::AnswerWanted() const { return callback_.load() != nullptr; }

void tTextFileVoiceProcessor::DeliverAnswer(std::uint32_t hostTag, const std::string& answer) {
  // Read once: a new Init_Plugin may replace the callback at any moment.
  const tAnswerCallback callback = callback_.load();
  if (callback == nullptr) return;
  callback(hostTag, kPluginName, answer.c_str(), static_cast<std::int32_t>(answer.size()), context_.load());
}

void tTextFileVoiceProcessor::Execute() {
  WorkerOfThisThread() = this;
  // The host's callback may end this thread (pthread_exit unwinds through
  // here): then nobody is left to answer, and tasks must be refused.
  struct Ending {
    tTextFileVoiceProcessor& processor;
    bool normal = false;
    ~Ending() {
      if (normal) return;
      processor.workerGone_.store(true);
      LogMessage(kLogWorkerEnded);
    }
  } ending{*this};

  // This thread computes in its own floating-point environment, whatever
  // the host's threads use (on POSIX it inherits the creating thread's).
  os::UseOwnFloatEnvironment();
  LogMessage(kLogStarted);
  // A first load that cannot be made yet is tried again like a reload.
  reloadPending_ = os::Guarded([&] { return !LoadVoiceScenario(); },
                               [](std::exception_ptr failure) noexcept {
                                 LogFailure(kLogExecuteException, std::move(failure));
                                 return true;
                               });
  tTaskBatch batch;
  while (!Terminated_.load()) {
    std::size_t done = 0;
    // While the load's languages are being built ahead the worker only
    // looks at the queue, so that a task goes before the next slice.
    const bool warming = warming_.load(std::memory_order_relaxed);
    const bool idle = os::Guarded(
        [&] {
          if (!Queue_.TakeAll(warming ? 0 : kIdleWaitMs, batch)) {
            // A reload computes too; the log client may have run since.
            if (!os::HasOwnFloatEnvironment()) os::UseOwnFloatEnvironment();
            if (warming) {
              WarmNextSlice();
              // A load that must wait for its file is tried again at the pace
              // of idle waits, once the building ahead is done.
              if (reloadPending_) return true;
            }
            CheckScenarioChange();
            return true;
          }
          // The host's callback and log client run on this thread too and may
          // leave their own settings: ours again for every batch, and after a
          // task only if they changed (setting them costs more than a task's
          // queueing).
          os::UseOwnFloatEnvironment();
          for (; done < batch.size(); ++done) {
            // A stop request lets the task in hand finish; those behind it go
            // unanswered, as if still queued.
            if (done > 0 && Terminated_.load()) break;
            Queue_.Started();
            ProcessTaskInHand(*batch[done]);
          }
          return false;
        },
        [](std::exception_ptr failure) noexcept {
          LogFailure(kLogExecuteException, std::move(failure));
          return false;
        });
    if (idle) continue;
    Queue_.Recycle(batch, batch.size() - done);
  }
  os::UseOwnFloatEnvironment();
  ending.normal = true;
  LogMessage(kLogStopped);
}

void tTextFileVoiceProcessor::ProcessTaskInHand(const VoiceTask& task) {
  os::Guarded([&] { ProcessVoiceTask(task); },
              [](std::exception_ptr failure) noexcept { LogFailure(kLogExecuteException, std::move(failure)); });
  // Only a request larger than the buffers' usual size can have left them
  // larger.
  if (task.DataSize > kKeptAnswerSize) ShrinkAfterLargeRequest();
  if (!os::HasOwnFloatEnvironment()) os::UseOwnFloatEnvironment();
}

bool tTextFileVoiceProcessor::LoadVoiceScenario() {
  const std::string path = ScenarioDir_ + kScenarioFileName;
  // What serves now goes on serving while the new file is not whole.
  const char* const kept = LoadStatus_ == kScnResultOk ? kLogPreviousScenarioKept : "";
  if (ChangeHandle_ && ChangeHandle_->WriterAtWork()) {
    LogLoadFailure(kLogScenarioFile + path + kLogScenarioBeingWritten + kept);
    return false;
  }
  // Loaded aside: the engine in use is replaced only by a load that ends.
  auto fresh = std::make_unique<tAutoVoiceHolder>();
  // Finalize_Plugin stops a load in progress as it stops a composition.
  // Memory running out raises, and the worker's pass logs it and tries
  // again.
  tLoadResult loaded = fresh->LoadScenario(ScenarioDir_, kScenarioFileName, &Terminated_);
  if (loaded.status == tLoadStatus::kUnreadable) {
    std::string failure = std::move(loaded.failure);
    switch (os::ProbeRead(path, kMaxScenarioFileSize)) {
      case os::ReadFailure::kHeld:
        LogLoadFailure(kLogScenarioFile + path + kLogScenarioHeld + kept);
        return false;
      case os::ReadFailure::kNone:
        // Readable now: it changed while it was read, or its writer let it
        // go meanwhile. A writer was at work.
        LogLoadFailure(failure + kept);
        return false;
      default:
        break;
    }
    // Gone, or not to be read at all (refused, no regular file, too large):
    // served as a missing scenario until it loads.
    InstallEngine(std::make_unique<tAutoVoiceHolder>(), kScnResultError);
    LogLoadFailure(std::move(failure));
    return false;
  }
  // A writer that began between the look above and the read left its
  // signs meanwhile: what was read may be half of its file.
  if (ChangeHandle_ && ChangeHandle_->WriterAtWork()) {
    LogLoadFailure(kLogScenarioFile + path + kLogScenarioBeingWritten + kept);
    return false;
  }
  InstallEngine(std::move(fresh), loaded.Loaded() ? kScnResultOk : kScnResultError);
  if (loaded.Loaded()) {
    LogMessage(kLogScenarioLoaded + path);
  } else if (loaded.status == tLoadStatus::kMissing) {
    LogMessage(kLogScenarioNotLoaded + path + ": missing");
  } else {
    LogMessage(kLogScenarioNotLoaded + path + ": its tables could not be built");
  }
  return true;
}

void tTextFileVoiceProcessor::InstallEngine(std::unique_ptr<tAutoVoiceHolder> engine, std::int32_t status) {
  // The new engine starts with no language; each request selects its own.
  Holder_.swap(engine);
  SetEngine(Holder_.get());
  LoadStatus_ = status;
  // The old engine's building ahead goes with it; the new one's starts.
  warmLanguages_.store(0, std::memory_order_relaxed);
  warming_.store(status == kScnResultOk, std::memory_order_relaxed);
  // The old engine goes here, after the new one is in place.
}

void tTextFileVoiceProcessor::WarmNextSlice() {
  bool more = false;
  try {
    more = Holder_->BuildNextColdSlice();
  } catch (const os::ThreadExitUnwind&) {
    throw;
  } catch (...) {
    // Whatever is not built yet is built by the request that needs it.
    LogFailure(kLogExecuteException, std::current_exception());
  }
  warmLanguages_.store(Holder_->WarmLanguages(), std::memory_order_relaxed);
  warming_.store(more, std::memory_order_relaxed);
  for (const std::string& notice : Holder_->TakeNotices()) LogMessage(notice);
}

void tTextFileVoiceProcessor::LogLoadFailure(std::string message) {
  // Counted across good loads too: a file that flaps between good and bad
  // logs its failure no more often than one that stays bad.
  const std::int64_t now = clock_();
  auto known = std::find_if(loggedFailures_.begin(), loggedFailures_.end(),
                            [&](const tLoggedFailure& f) { return f.message == message; });
  if (known != loggedFailures_.end() && now - known->loggedAt < kRepeatedFailureLogMs) {
    ++known->notLogged;
    return;
  }
  std::string line = kLogExecuteException + message;
  if (known != loggedFailures_.end() && known->notLogged > 0) {
    line += " (" + std::to_string(known->notLogged) + " more times since it was last logged)";
  }
  LogMessage(line);
  if (known == loggedFailures_.end()) {
    if (loggedFailures_.size() == kLoggedFailuresKept) {
      // The one logged longest ago makes room.
      known =
          std::min_element(loggedFailures_.begin(), loggedFailures_.end(),
                           [](const tLoggedFailure& a, const tLoggedFailure& b) { return a.loggedAt < b.loggedAt; });
    } else {
      known = loggedFailures_.emplace(loggedFailures_.end());
    }
  }
  known->message = std::move(message);
  known->loggedAt = now;
  known->notLogged = 0;
}

void tTextFileVoiceProcessor::CheckScenarioChange() {
  if (!reloadPending_) {
    if (!ChangeHandle_ || !ChangeHandle_->Signalled()) return;
    // Asked for the next change before loading, so that a change made while
    // the file is being read brings another reload instead of being lost.
    ChangeHandle_->Rearm();
    reloadPending_ = true;
  }
  // A load that cannot be made (the file being written or held, changing,
  // not to be read) leaves the reload pending: the next idle pass tries
  // again, until a load ends. Its failure is logged once, then at most
  // once a minute.
  if (!LoadVoiceScenario()) return;
  reloadPending_ = false;
  LogMessage(kLogReloaded);
}

}  // namespace kestrova

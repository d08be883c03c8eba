// The voice processor: task queue, request path and worker thread.
#include "uVoicePlugin.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "os.h"
#include "scnCommaList.h"
#include "scnConst.h"
#include "scnNumberText.h"
#include "scnText.h"
#include "scnVoices.h"
#include "uLog.h"
#include "uPlugInConst.h"

namespace kestrova {

namespace {

// The message that a failure carries, or kUnknownFailure.
std::string FailureMessage(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return kUnknownFailure;
  }
}

}  // namespace

void LogFailure(const char* prefix, std::exception_ptr failure) {
  try {
    LogMessage(std::string(prefix) + FailureMessage(std::move(failure)));
  } catch (...) {
    // Logging never disturbs the plug-in; a line that cannot be built is lost.
  }
}

// ------------------------------------------------------------------ VoiceTask

VoiceTask::VoiceTask(std::uint32_t hostTag, const void* data, std::uint32_t dataSize)
    : HostTag(hostTag), DataSize(dataSize) {
  if (dataSize > 0) {
    const auto* bytes = static_cast<const char*>(data);
    Data.assign(bytes, bytes + dataSize);
  }
}

// ------------------------------------------------------------------ tTaskQueue

tTaskQueue::tTaskQueue() : semaphore_(0, kSemaphoreMaximum) {}

tTaskQueue::~tTaskQueue() { Clear(); }

bool tTaskQueue::AddTask(std::unique_ptr<VoiceTask>& task) {
  if (!task) return false;
  os::LockGuard guard(lock_);
  // Strictly more than the limit refuses, so the queue holds at most one more.
  if (items_.size() > kQueueLimit) return false;
  items_.push_back(std::move(task));
  // Released under the lock so that the count never runs ahead of the list.
  semaphore_.Release();
  return true;
}

std::unique_ptr<VoiceTask> tTaskQueue::TakeTask(unsigned timeoutMs) {
  // Waiting outside the lock keeps producers free while the worker waits.
  if (!semaphore_.Wait(timeoutMs)) return nullptr;
  os::LockGuard guard(lock_);
  if (items_.empty()) return nullptr;
  std::unique_ptr<VoiceTask> task = std::move(items_.front());
  items_.pop_front();
  return task;
}

void tTaskQueue::Clear() {
  os::LockGuard guard(lock_);
  // Each pass takes one semaphore unit, so the count ends at 0 with the list.
  while (TakeTask(0)) {
  }
  items_.clear();
}

std::size_t tTaskQueue::Count() {
  os::LockGuard guard(lock_);
  return items_.size();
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
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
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

void tVoiceTaskHandler::ProcessVoiceTask(const VoiceTask& task) {
  ProcessVoiceRequest(task.HostTag, TaskText(task));
}

void tVoiceTaskHandler::ProcessVoiceRequest(std::uint32_t hostTag, std::string_view request) {
  struct InHand {
    std::string_view& request;
    ~InHand() { request = {}; }
  } inHand{Request_};
  Request_ = request;
  std::string error;
  if (!ParseVoiceRequest(hostTag, request, error)) {
    DoAnswerError(error);
  } else if (LoadStatus_ != kScnResultOk || Engine_ == nullptr) {
    DoAnswerError(kErrNoScenario);
  } else {
    ProcessCurrentVoiceTask();
  }
}

bool tVoiceTaskHandler::ParseVoiceTask(const VoiceTask& task, std::string& error) {
  return ParseVoiceRequest(task.HostTag, TaskText(task), error);
}

namespace {

// The lines of a request that the plug-in reads, in the order of kRequestKeys.
enum tRequestKey : std::size_t { kRequestIdLine, kSectionLine, kLanguageLine, kIdentsLine, kParamsLine };
constexpr const char* kRequestKeys[] = {kKeyRequestId, kKeySection, kKeyLanguage, kKeyIdents, kKeyParams};
constexpr std::size_t kRequestKeyCount = sizeof kRequestKeys / sizeof kRequestKeys[0];

// The values of those lines, empty for a line that is not there.
struct tRequestValues {
  std::string_view value[kRequestKeyCount];
  std::string_view operator[](tRequestKey key) const { return value[key]; }
};

// The lines are read in place (SplitLines would stop at the first NUL as
// well, which hides everything behind it); the first line of a name wins.
tRequestValues ReadRequestValues(std::string_view text) {
  tRequestValues values;
  bool found[kRequestKeyCount] = {};
  ForEachLineView(text, [&](std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = line.substr(0, eq);
    for (std::size_t k = 0; k < kRequestKeyCount; ++k) {
      if (!found[k] && SameName(name, kRequestKeys[k])) {
        found[k] = true;
        values.value[k] = line.substr(eq + 1);
        break;
      }
    }
  });
  return values;
}

}  // namespace

bool tVoiceTaskHandler::ParseVoiceRequest(std::uint32_t hostTag, std::string_view text, std::string& error) {
  HostTag_ = hostTag;
  RequestID_ = 0;
  if (text.empty()) {
    error = kErrNoParameters;
    return false;
  }
  const tRequestValues values = ReadRequestValues(text);

  RequestID_ = IntegerOf(values[kRequestIdLine], 0);
  if (RequestID_ == 0) {
    error = kErrNoParameters;
    return Refuse(text);
  }
  Section_.assign(values[kSectionLine]);
  if (Section_.empty()) Section_ = kDefaultSection;
  Language_ = IntegerOf(values[kLanguageLine], -1);
  if (!ReadIdents(values[kIdentsLine], error)) return Refuse(text);
  ReadParams(values[kParamsLine]);
  return true;
}

bool tVoiceTaskHandler::Refuse(std::string_view request) {
  tItems lines;
  std::size_t bytes = 0;
  ForEachLineView(request, [&](std::string_view line) {
    if (lines.size() == kMaxRequestParams || line.size() > kMaxRequestWork - bytes) {
      bytes = kMaxRequestWork;
      return;
    }
    bytes += line.size();
    lines.emplace_back(line);
  });
  Params_.Assign(std::move(lines));
  return false;
}

bool tVoiceTaskHandler::ReadIdents(std::string_view idents, std::string& error) {
  if (idents.empty()) idents = kOpenRange;
  ListMode_ = false;
  if (idents == kOpenRange) {
    FirstIdent_ = 0;
    LastIdent_ = kOpenRangeLast;
  } else if (const std::int32_t single = IntegerOf(idents, -1); single != -1) {
    FirstIdent_ = single;
    LastIdent_ = single;
  } else {
    ListMode_ = true;
    return ParseIdentList(idents, error);
  }
  return true;
}

void tVoiceTaskHandler::ReadParams(std::string_view list) {
  // A few quote-free parameters (the usual case) are cut in place into the
  // list's own strings, which keep their storage from one request to the
  // next. The list is read only as far as that needs.
  constexpr std::size_t kPlainParams = 32;
  std::string_view plain[kPlainParams];
  std::size_t count = 0;
  bool inPlace = true;
  ForEachCommaListItem(list, [&](std::string_view item) {
    // A quoted item is not a view into the list: it goes the general way.
    const bool inList = item.empty() || (item.data() >= list.data() && item.data() < list.data() + list.size());
    if (count == kPlainParams || !inList) {
      inPlace = false;
      return false;
    }
    plain[count++] = item;
    return true;
  });
  if (inPlace) {
    Params_.AssignViews(plain, count);
    return;
  }
  // Items are taken one by one, and no more than a request may have: a
  // list of millions of commas costs no more than its first items.
  tItems items;
  const bool all = ForEachCommaListItem(list, [&items](std::string_view item) {
    if (items.size() == kMaxRequestParams) return false;
    items.emplace_back(item);
    return true;
  });
  Params_.Assign(std::move(items));
  if (!all) {
    LogMessage(RequestLabel(RequestID_) + ": only its first " + std::to_string(kMaxRequestParams) +
               " parameters are kept");
  }
}

bool tVoiceTaskHandler::ReadPlainIdentList(std::string_view value) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  std::int64_t ident = 0;
  bool digits = false;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      ident = ident * 10 + (c - '0');
      if (ident > kLargest) return false;
      digits = true;
    } else if (c == ',' && digits) {
      IdentList_.push_back(static_cast<std::int32_t>(ident));
      // Too many: the general way finds where the limit is reached.
      if (IdentList_.size() >= kIdentListLimit) return false;
      ident = 0;
      digits = false;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  IdentList_.push_back(static_cast<std::int32_t>(ident));
  return IdentList_.size() < kIdentListLimit;
}

bool tVoiceTaskHandler::AddIdent(std::int32_t ident, std::string& error) {
  IdentList_.push_back(ident);
  if (IdentList_.size() >= kIdentListLimit) {
    IdentList_.clear();
    error = kErrTooBigIdentList;
    return false;
  }
  return true;
}

bool tVoiceTaskHandler::ParseIdentList(std::string_view value, std::string& error) {
  IdentList_.clear();
  // The usual list, decimal numbers between commas and nothing else, is read
  // in one pass; anything else (or an item that reads as no number) goes the
  // general way below, which also finds the error.
  if (ReadPlainIdentList(value)) return true;
  IdentList_.clear();
  const auto take = [&](std::string_view raw) {
    const std::string_view item = TrimView(raw);
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      // -1 is the "unreadable" mark of IntegerOf, so it cannot be listed.
      const std::int32_t ident = IntegerOf(item, -1);
      if (ident == -1) {
        error = kErrBadIdentList;
        return false;
      }
      return AddIdent(ident, error);
    }
    // A leading "-" is a range dash, so negative identifiers cannot be listed.
    const std::int32_t first = IntegerOf(item.substr(0, dash), -1);
    const std::int32_t last = IntegerOf(item.substr(dash + 1), -1);
    if (first == -1 || last == -1) {
      error = kErrBadIdentList;
      return false;
    }
    // Counted in 64 bits: a range may end at the largest identifier.
    for (std::int64_t ident = first; ident <= last; ++ident) {
      if (!AddIdent(static_cast<std::int32_t>(ident), error)) return false;
    }
    return true;
  };
  // Items are read one at a time and the first bad one ends the list: a
  // malformed list is refused without its items ever being kept.
  return ForEachCommaListItem(value, take);
}

void tVoiceTaskHandler::ComposeResult() {
  const auto cut = [this] { return Engine_->Cut().request || Engine_->Cut().stopped; };
  // The messages are composed straight into the result, one item each: an
  // empty message at the start vanishes, later ones leave an empty item.
  Result_.clear();
  if (ListMode_) {
    for (const std::int32_t ident : IdentList_) {
      if (cut()) break;
      if (!Result_.empty()) Result_ += ',';
      Engine_->ComposeIdentInto(Section_, Params_, ident, Result_);
    }
    return;
  }
  for (std::int64_t ident = FirstIdent_; ident <= LastIdent_ && !cut(); ++ident) {
    // In range mode an empty message leaves nothing at all.
    const std::size_t mark = Result_.size();
    if (mark != 0) Result_ += ',';
    bool stop = false;
    Engine_->ComposeRangeIdentInto(Section_, Params_, static_cast<std::int32_t>(ident), stop, Result_);
    if (Result_.size() == mark + (mark != 0 ? 1 : 0)) {
      Result_.resize(mark);
      if (stop) break;
    }
  }
}

void tVoiceTaskHandler::LogEngineNotices() {
  for (const std::string& notice : Engine_->TakeNotices()) LogMessage(notice);
}

void tVoiceTaskHandler::ProcessCurrentVoiceTask() {
  const std::int32_t selected = Engine_->SelectLanguage(Language_);
  LogEngineNotices();
  // Without a language the engine still composes its language-free tables,
  // but only the default section may use them.
  if (selected != 0 && !(Language_ == -1 && Section_ == kDefaultSection)) {
    DoAnswerError(kErrSetLanguage);
    return;
  }
  try {
    // One budget for the whole request; the worker's stop request ends the
    // composition at once.
    Engine_->SetRequestBounds(kMaxRequestWork, Stop_);
    ComposeResult();
    LogEngineNotices();
    const tCompositionCut& why = Engine_->Cut();
    if (why.stopped) {
      // Stopped half-way: a part of the answer would be a wrong answer.
      LogMessage(RequestLabel(RequestID_) + ": composition stopped by Finalize_Plugin; no answer");
    } else {
      if (why.request) {
        LogMessage(RequestLabel(RequestID_) + ": the answer reached the bound of " +
                   std::to_string(kMaxRequestWork >> 20) + " MiB of composition; the rest of it is empty");
      } else if (why.ident) {
        LogMessage(RequestLabel(RequestID_) + ": the message of identifier " + std::to_string(why.identNumber) +
                   " reached the bound of " + std::to_string(kMaxComposedSize >> 20) +
                   " MiB of composition; the rest of that message is empty");
      }
      DoAnswerMsg(kStatusServed, Result_, "");
    }
    // A huge result does not stay held between requests.
    if (Result_.capacity() > kKeptAnswerSize) std::string().swap(Result_);
  } catch (const os::ThreadExitUnwind&) {
    throw;
  } catch (...) {
    if (Result_.capacity() > kKeptAnswerSize) std::string().swap(Result_);
    LogFailure(kLogProcessException, std::current_exception());
  }
}

void tVoiceTaskHandler::DoAnswerMsg(std::int32_t status, std::string_view result,
                                    std::string_view error) {
  try {
    if (!AnswerWanted()) return;
    FormatAnswerInto(RequestID_, status, error, result, Answer_);
    if (Answer_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw std::length_error("answer too long");
    }
    DeliverAnswer(HostTag_, Answer_);
  } catch (const os::ThreadExitUnwind&) {
    // The host's callback ended the thread (pthread_exit): let it end.
    throw;
  } catch (...) {
    LogFailure(kLogAnswerException, std::current_exception());
  }
  if (Answer_.capacity() > kKeptAnswerSize) std::string().swap(Answer_);
}

void tVoiceTaskHandler::DoAnswerError(std::string_view error) {
  try {
    LogMessage(std::string(kLogRequestRefused) + RequestLabel(RequestID_) + ": " + std::string(error) +
               "; request (" + std::to_string(Request_.size()) +
               " bytes): " + PrintableHead(Request_, kLoggedRequestBytes));
  } catch (const os::ThreadExitUnwind&) {
    throw;
  } catch (...) {
    // A line that cannot be built is lost; the answer still goes.
  }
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
                                                 const std::atomic<std::uint32_t>& context,
                                                 tProcessorOptions options)
    : Holder_(std::make_unique<tAutoVoiceHolder>()),
      ScenarioDir_(options.scenarioDir.empty() ? GetModuleDir() : std::move(options.scenarioDir)),
      Callback_(callback),
      Context_(context),
      Clock_(options.clock ? std::move(options.clock) : tMonotonicClock(&os::MonotonicMilliseconds)) {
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
  if (!Thread_.Start([this] {
        struct Release {
          tTextFileVoiceProcessor* processor;
          ~Release() {
            if (!processor->SelfOwned_) {
              static_cast<void>(processor->Left_.Release());
              return;
            }
            const std::function<void()> afterEnd = std::move(processor->AfterEnd_);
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
  if (Terminated_.load() || WorkerGone_.load()) return false;
  return Queue_.AddTask(task);
}

tTextFileVoiceProcessor* tTextFileVoiceProcessor::OfCurrentThread() { return WorkerOfThisThread(); }

bool tTextFileVoiceProcessor::LeaveAtExit(unsigned milliseconds) {
  Terminate();
  const bool left = Left_.Wait(milliseconds);
  // Not joined: a worker that has not left may never do so (a callback
  // waiting for the thread that is ending the process), and one that has
  // needs nothing more; the process takes both with it.
  Thread_.Detach();
  return left;
}

bool tTextFileVoiceProcessor::EndOnItsOwnThread(std::function<void()> afterEnd) {
  Terminate();
  AfterEnd_ = std::move(afterEnd);
  SelfOwned_ = true;
  return Thread_.KeepModuleUntilExit();
}

std::string tTextFileVoiceProcessor::GetModuleDir() { return os::DirectoryOf(os::OwnModuleFileName()); }

bool tTextFileVoiceProcessor::AnswerWanted() const { return Callback_.load() != nullptr; }

void tTextFileVoiceProcessor::DeliverAnswer(std::uint32_t hostTag, const std::string& answer) {
  // Read once: a new Init_Plugin may replace the callback at any moment.
  const tAnswerCallback callback = Callback_.load();
  if (callback == nullptr) return;
  callback(hostTag, kPluginName, answer.c_str(), static_cast<std::int32_t>(answer.size()),
           Context_.load());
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
      processor.WorkerGone_.store(true);
      LogMessage(kLogWorkerEnded);
    }
  } ending{*this};

  // This thread computes in its own floating-point environment, whatever
  // the host's threads use (on POSIX it inherits the creating thread's).
  os::UseOwnFloatEnvironment();
  LogMessage(kLogStarted);
  // A first load that cannot be made yet is tried again like a reload.
  try {
    ReloadPending_ = !LoadVoiceScenario();
  } catch (const os::ThreadExitUnwind&) {
    throw;
  } catch (...) {
    ReloadPending_ = true;
    LogFailure(kLogExecuteException, std::current_exception());
  }
  while (!Terminated_.load()) {
    // The host's callback and log client run on this thread too and may
    // leave their own settings: ours again before every pass.
    os::UseOwnFloatEnvironment();
    std::unique_ptr<VoiceTask> task;
    try {
      task = Queue_.TakeTask(kIdleWaitMs);
      if (task) {
        ProcessVoiceTask(*task);
      } else {
        CheckScenarioChange();
      }
    } catch (const os::ThreadExitUnwind&) {
      throw;
    } catch (...) {
      LogFailure(kLogExecuteException, std::current_exception());
    }
    task.reset();
  }
  os::UseOwnFloatEnvironment();
  ending.normal = true;
  LogMessage(kLogStopped);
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
  std::int32_t status = kScnResultError;
  try {
    // Finalize_Plugin stops a load in progress as it stops a composition.
    status = fresh->LoadScenario(ScenarioDir_, kScenarioFileName, nullptr, &Terminated_);
  } catch (const os::ThreadExitUnwind&) {
    throw;
  } catch (...) {
    std::string failure = FailureMessage(std::current_exception());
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
  const bool stored = fresh->HasStore();
  InstallEngine(std::move(fresh), status);
  if (status == kScnResultOk) {
    LogMessage(kLogScenarioLoaded + path);
  } else if (!stored) {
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
  // The old engine goes here, after the new one is in place.
}

void tTextFileVoiceProcessor::LogLoadFailure(std::string message) {
  // Counted across good loads too: a file that flaps between good and bad
  // logs its failure no more often than one that stays bad.
  const std::int64_t now = Clock_();
  auto known = std::find_if(LoggedFailures_.begin(), LoggedFailures_.end(),
                            [&](const tLoggedFailure& f) { return f.message == message; });
  if (known != LoggedFailures_.end() && now - known->loggedAt < kRepeatedFailureLogMs) {
    ++known->notLogged;
    return;
  }
  std::string line = kLogExecuteException + message;
  if (known != LoggedFailures_.end() && known->notLogged > 0) {
    line += " (" + std::to_string(known->notLogged) + " more times since it was last logged)";
  }
  LogMessage(line);
  if (known == LoggedFailures_.end()) {
    if (LoggedFailures_.size() == kLoggedFailuresKept) {
      // The one logged longest ago makes room.
      known = std::min_element(LoggedFailures_.begin(), LoggedFailures_.end(),
                               [](const tLoggedFailure& a, const tLoggedFailure& b) { return a.loggedAt < b.loggedAt; });
    } else {
      known = LoggedFailures_.emplace(LoggedFailures_.end());
    }
  }
  known->message = std::move(message);
  known->loggedAt = now;
  known->notLogged = 0;
}

void tTextFileVoiceProcessor::CheckScenarioChange() {
  if (!ReloadPending_) {
    if (!ChangeHandle_ || !ChangeHandle_->Signalled()) return;
    // Asked for the next change before loading, so that a change made while
    // the file is being read brings another reload instead of being lost.
    ChangeHandle_->Rearm();
    ReloadPending_ = true;
  }
  // A load that cannot be made (the file being written or held, changing,
  // not to be read) leaves the reload pending: the next idle pass tries
  // again, until a load ends. Its failure is logged once, then at most
  // once a minute.
  if (!LoadVoiceScenario()) return;
  ReloadPending_ = false;
  LogMessage(kLogReloaded);
}

}  // namespace kestrova

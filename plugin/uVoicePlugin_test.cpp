// Tests of the task queue, the request path (parsing, composing, answer
// text) and the worker thread, in-process, with a recording log.
#include "uVoicePlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RecordingLog.h"
#include "os.h"
#include "os_testing.h"
#include "scnCommaList.h"
#include "support/TempDir.h"
#include "scnConst.h"
#include "scnNameIndex.h"
#include "scnVoices.h"
#include "uPlugInConst.h"

namespace kestrova {
namespace {

using namespace std::string_literals;

std::unique_ptr<VoiceTask> MakeTask(std::uint32_t tag, const std::string& text) {
  return std::make_unique<VoiceTask>(tag, text.data(), static_cast<std::uint32_t>(text.size()));
}

// ------------------------------------------------------------------ VoiceTask

TEST(VoiceTaskTest, OwnsACopyOfExactlyTheGivenBytes) {
  std::string buffer = "ScnRequestID=7\0tail"s;
  const VoiceTask task(42, buffer.data(), 16);
  buffer.assign(buffer.size(), 'x');
  EXPECT_EQ(task.HostTag, 42u);
  EXPECT_EQ(task.DataSize, 16u);
  EXPECT_EQ(std::string(task.Data.begin(), task.Data.end()), "ScnRequestID=7\0t"s);

  const VoiceTask empty(1, nullptr, 0);
  EXPECT_EQ(empty.DataSize, 0u);
  EXPECT_TRUE(empty.Data.empty());
}

// ------------------------------------------------------------------ tTaskQueue

TEST(TaskQueueTest, TasksComeOutInTheOrderTheyWentIn) {
  tTaskQueue queue;
  for (std::uint32_t tag = 1; tag <= 5; ++tag) {
    auto task = MakeTask(tag, "x");
    ASSERT_TRUE(queue.AddTask(task));
    EXPECT_EQ(task, nullptr);
  }
  for (std::uint32_t tag = 1; tag <= 5; ++tag) {
    auto task = queue.TakeTask(0);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->HostTag, tag);
  }
  EXPECT_EQ(queue.TakeTask(0), nullptr);
}

TEST(TaskQueueTest, TakeOnAnEmptyQueueGivesNone) {
  tTaskQueue queue;
  EXPECT_EQ(queue.TakeTask(0), nullptr);
  EXPECT_EQ(queue.TakeTask(50), nullptr);
}

TEST(TaskQueueTest, WaitingTakeReceivesATaskAddedByAnotherThread) {
  tTaskQueue queue;
  std::thread producer([&queue] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto task = MakeTask(9, "x");
    queue.AddTask(task);
  });
  std::unique_ptr<VoiceTask> task;
  // Generous: only a hang fails.
  for (int i = 0; i < 200 && !task; ++i) task = queue.TakeTask(50);
  producer.join();
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->HostTag, 9u);
}

TEST(TaskQueueTest, AcceptsWhileAtMostTenThousandWaitAndRefusesBeyond) {
  tTaskQueue queue;
  for (std::uint32_t tag = 0; tag < 10000; ++tag) {
    auto task = MakeTask(tag, "");
    ASSERT_TRUE(queue.AddTask(task)) << tag;
  }
  auto accepted = MakeTask(10000, "x");
  EXPECT_TRUE(queue.AddTask(accepted));  // exactly 10000 waiting: one more fits
  EXPECT_EQ(queue.Count(), 10001u);
  auto refused = MakeTask(10001, "x");
  EXPECT_FALSE(queue.AddTask(refused));
  ASSERT_NE(refused, nullptr);  // a refused task stays with the caller
  EXPECT_EQ(refused->HostTag, 10001u);
  EXPECT_EQ(queue.Count(), 10001u);

  // Taking one makes room for one.
  ASSERT_NE(queue.TakeTask(0), nullptr);
  EXPECT_TRUE(queue.AddTask(refused));
}

TEST(TaskQueueTest, ClearFreesEveryTaskAndLeavesNoSemaphoreUnits) {
  tTaskQueue queue;
  for (std::uint32_t tag = 0; tag < 4; ++tag) {
    auto task = MakeTask(tag, tag % 2 ? "" : "data");
    ASSERT_TRUE(queue.AddTask(task));
  }
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_EQ(queue.TakeTask(0), nullptr);
  // The count of units matches the list again: one task in, one out, then none.
  auto task = MakeTask(7, "x");
  ASSERT_TRUE(queue.AddTask(task));
  auto taken = queue.TakeTask(0);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->HostTag, 7u);
  EXPECT_EQ(queue.TakeTask(0), nullptr);
}

TEST(TaskQueueTest, KeepsEachProducersOrderUnderConcurrentProducers) {
  tTaskQueue queue;
  constexpr std::uint32_t kProducers = 4;
  constexpr std::uint32_t kEach = 2000;
  std::vector<std::thread> producers;
  for (std::uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (std::uint32_t i = 0; i < kEach;) {
        auto task = MakeTask(p << 16 | i, "x");
        if (queue.AddTask(task)) {
          ++i;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  std::vector<std::uint32_t> next(kProducers, 0);
  std::uint32_t taken = 0;
  for (int idle = 0; taken < kProducers * kEach && idle < 400;) {
    auto task = queue.TakeTask(50);
    if (!task) {
      ++idle;
      continue;
    }
    const std::uint32_t p = task->HostTag >> 16;
    ASSERT_LT(p, kProducers);
    EXPECT_EQ(task->HostTag & 0xFFFF, next[p]);
    next[p] = (task->HostTag & 0xFFFF) + 1;
    ++taken;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(taken, kProducers * kEach);
}

TEST(TaskQueueTest, TakeAllTakesEveryWaitingTaskInOrderAndTheyCountUntilStarted) {
  tTaskQueue queue;
  for (std::uint32_t tag = 0; tag <= kQueueLimit; ++tag) {
    auto task = MakeTask(tag, "x");
    ASSERT_TRUE(queue.AddTask(task)) << tag;
  }
  tTaskBatch batch;
  ASSERT_TRUE(queue.TakeAll(0, batch));
  ASSERT_EQ(batch.size(), kQueueLimit + 1);
  for (std::uint32_t tag = 0; tag <= kQueueLimit; ++tag) ASSERT_EQ(batch[tag]->HostTag, tag);
  // Taken but not started: they still wait, and the bound still holds.
  EXPECT_EQ(queue.Count(), kQueueLimit + 1);
  auto refused = MakeTask(1, "x");
  EXPECT_FALSE(queue.AddTask(refused));
  queue.Started();
  EXPECT_EQ(queue.Count(), kQueueLimit);
  EXPECT_TRUE(queue.AddTask(refused));
  // Given back with all but the first unstarted: only the one added waits.
  queue.Recycle(batch, kQueueLimit);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(queue.Count(), 1u);
  ASSERT_TRUE(queue.TakeAll(0, batch));
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_FALSE(queue.TakeAll(0, batch));
  EXPECT_TRUE(batch.empty());
}

TEST(TaskQueueTest, TakeAllAfterSingleTakesGivesTheRestInOrder) {
  tTaskQueue queue;
  for (std::uint32_t tag = 1; tag <= 4; ++tag) {
    auto task = MakeTask(tag, "x");
    ASSERT_TRUE(queue.AddTask(task));
  }
  ASSERT_EQ(queue.TakeTask(0)->HostTag, 1u);
  tTaskBatch batch;
  ASSERT_TRUE(queue.TakeAll(0, batch));
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0]->HostTag, 2u);
  EXPECT_EQ(batch[2]->HostTag, 4u);
}

// The worker sleeps in TakeAll; a producer wakes it, and a wake-up that
// came too late for one wait does not cut the next one short (the idle
// pass, and with it a reload, needs the whole wait without a task).
TEST(TaskQueueTest, ASleepingTakeAllIsWokenByAProducerAndAnIdleWaitLastsItsTime) {
  tTaskQueue queue;
  for (std::uint32_t round = 0; round < 20; ++round) {
    std::thread producer([&queue, round] {
      std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
      auto task = MakeTask(round, "x");
      ASSERT_TRUE(queue.AddTask(task));
    });
    tTaskBatch batch;
    // Generous: only a hang fails.
    for (int i = 0; i < 600 && batch.empty(); ++i) queue.TakeAll(50, batch);
    producer.join();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]->HostTag, round);
    queue.Started();
    queue.Recycle(batch, 0);
    EXPECT_EQ(queue.Count(), 0u);
  }
  const auto started = std::chrono::steady_clock::now();
  tTaskBatch batch;
  EXPECT_FALSE(queue.TakeAll(50, batch));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(45));
}

TEST(TaskQueueTest, TakeAllKeepsEachProducersOrderUnderConcurrentProducers) {
  tTaskQueue queue;
  constexpr std::uint32_t kProducers = 4;
  constexpr std::uint32_t kEach = 5000;
  std::vector<std::thread> producers;
  for (std::uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (std::uint32_t i = 0; i < kEach;) {
        auto task = queue.NewTask(p << 16 | i, "request", 7);
        if (queue.AddTask(task)) {
          ++i;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  std::vector<std::uint32_t> next(kProducers, 0);
  std::uint32_t taken = 0;
  tTaskBatch batch;
  for (int idle = 0; taken < kProducers * kEach && idle < 400;) {
    if (!queue.TakeAll(50, batch)) {
      ++idle;
      continue;
    }
    for (const auto& task : batch) {
      queue.Started();
      const std::uint32_t p = task->HostTag >> 16;
      ASSERT_LT(p, kProducers);
      ASSERT_EQ(task->HostTag & 0xFFFF, next[p]);
      ASSERT_EQ(std::string(task->Data.begin(), task->Data.end()), "request");
      next[p] = (task->HostTag & 0xFFFF) + 1;
      ++taken;
    }
    queue.Recycle(batch, 0);
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(taken, kProducers * kEach);
  EXPECT_EQ(queue.Count(), 0u);
}

TEST(TaskQueueTest, SpentSmallTasksAreReusedWithExactlyTheNewBytesAndLargeOnesFreed) {
  tTaskQueue queue;
  const std::string small(100, 's');
  auto task = queue.NewTask(1, small.data(), static_cast<std::uint32_t>(small.size()));
  const VoiceTask* const record = task.get();
  ASSERT_TRUE(queue.AddTask(task));
  tTaskBatch batch;
  ASSERT_TRUE(queue.TakeAll(0, batch));
  queue.Recycle(batch, 1);

  auto reused = queue.NewTask(2, "ab", 2);
  EXPECT_EQ(reused.get(), record);
  EXPECT_EQ(reused->HostTag, 2u);
  EXPECT_EQ(reused->DataSize, 2u);
  EXPECT_EQ(std::string(reused->Data.begin(), reused->Data.end()), "ab");
  ASSERT_TRUE(queue.AddTask(reused));
  ASSERT_TRUE(queue.TakeAll(0, batch));
  queue.Recycle(batch, 1);
  auto empty = queue.NewTask(3, nullptr, 0);
  EXPECT_EQ(empty.get(), record);
  EXPECT_EQ(empty->DataSize, 0u);
  EXPECT_TRUE(empty->Data.empty());

  // A large request's storage is not kept for the next one.
  const std::string large(1 << 20, 'L');
  auto big = queue.NewTask(4, large.data(), static_cast<std::uint32_t>(large.size()));
  ASSERT_TRUE(queue.AddTask(big));
  ASSERT_TRUE(queue.TakeAll(0, batch));
  queue.Recycle(batch, 1);
  auto after = queue.NewTask(5, "x", 1);
  EXPECT_LT(after->Data.capacity(), large.size());
}

// ------------------------------------------------------------------ parsing

// A handler that keeps its answers instead of sending them.
class RecordingHandler : public tVoiceTaskHandler {
 public:
  std::vector<std::string> answers;
  std::vector<std::uint32_t> tags;

 protected:
  bool AnswerWanted() const override { return true; }
  void DeliverAnswer(std::uint32_t hostTag, const std::string& answer) override {
    tags.push_back(hostTag);
    answers.push_back(answer);
  }
};

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> out;
  for (std::int32_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}

// "0,1,...,count-1": identifiers written one by one.
std::string PlainList(std::int32_t count) {
  std::string out;
  for (std::int32_t i = 0; i < count; ++i) out += (i == 0 ? "" : ",") + std::to_string(i);
  return out;
}

struct ParseCase {
  const char* name;
  std::string request;
  bool ok;
  std::string error;  // when not ok
  std::int32_t requestId;
  // Checked only when ok:
  std::string section = "Events";
  std::int32_t language = -1;
  bool listMode = false;
  std::int32_t first = 0, last = 4999;    // range mode
  std::vector<std::int32_t> idents = {};  // list mode
  std::vector<std::string> params = {};
};

const std::string kNoParams = kErrNoParameters;
const std::string kBadList = kErrBadIdentList;
const std::string kTooBig = kErrTooBigIdentList;

std::string Idents(const std::string& value) { return "ScnRequestID=7\r\nVoiceIdents=" + value; }

std::vector<ParseCase> ParseCases() {
  std::vector<ParseCase> cases = {
      {"only the request number", "ScnRequestID=7", true, "", 7},
      {"key ignores case", "scnrequestid=7", true, "", 7},
      {"blank before the equals sign", "ScnRequestID =7", false, kNoParams, 0},
      {"blank after the value", "ScnRequestID=7 ", false, kNoParams, 0},
      {"negative number", "ScnRequestID=-3", true, "", -3},
      {"hexadecimal number", "ScnRequestID=$1F", true, "", 31},
      {"zero", "ScnRequestID=0", false, kNoParams, 0},
      {"not a number", "ScnRequestID=abc", false, kNoParams, 0},
      {"empty value", "ScnRequestID=", false, kNoParams, 0},
      {"no request number", "VoiceSection=Events\r\nVoiceIdents=1", false, kNoParams, 0},
      {"empty request", "", false, kNoParams, 0},
      {"first of two lines counts", "ScnRequestID=5\r\nScnRequestID=6", true, "", 5},
      {"LF line ends", "ScnRequestID=7\nVoiceSection=Other\nVoiceLanguage=2", true, "", 7, "Other", 2},
      {"CR line ends", "ScnRequestID=7\rVoiceSection=Other\rVoiceLanguage=2", true, "", 7, "Other", 2},
      {"CR LF line ends", "ScnRequestID=7\r\nVoiceSection=Other\r\nVoiceLanguage=2", true, "", 7, "Other", 2},
      {"NUL hides the rest", "ScnRequestID=7\r\nVoiceSec\0tion=Other\r\nVoiceLanguage=2"s, true, "", 7},
      {"NUL inside the number",
       "ScnRequestID=7\0"s
       "2",
       true, "", 7},
      {"NUL before the number", "Scn\0RequestID=7"s, false, kNoParams, 0},
      {"language not a number", "ScnRequestID=7\r\nVoiceLanguage=x", true, "", 7, "Events", -1},
      {"section keeps its blank", "ScnRequestID=7\r\nVoiceSection= Events", true, "", 7, " Events"},
      {"value keeps further equals signs", "ScnRequestID=7\r\nVoiceSection=a=b", true, "", 7, "a=b"},
      {"empty section is Events", "ScnRequestID=7\r\nVoiceSection=", true, "", 7, "Events"},
      {"empty idents is the open range", Idents(""), true, "", 7},
      {"open range", Idents("0-"), true, "", 7},
      {"single identifier", Idents("12"), true, "", 7, "Events", -1, false, 12, 12},
      {"single identifier with sign", Idents("+12"), true, "", 7, "Events", -1, false, 12, 12},
      {"single hexadecimal identifier", Idents("$C"), true, "", 7, "Events", -1, false, 12, 12},
      {"negative single identifier", Idents("-5"), true, "", 7, "Events", -1, false, -5, -5},
      {"range item", Idents("3-5"), true, "", 7, "Events", -1, true, 0, 0, {3, 4, 5}},
      {"items and ranges", Idents("1, 2,5-7"), true, "", 7, "Events", -1, true, 0, 0, {1, 2, 5, 6, 7}},
      {"falling range adds nothing", Idents("7-5"), true, "", 7, "Events", -1, true, 0, 0, {}},
      {"blanks only", Idents("   "), true, "", 7, "Events", -1, true, 0, 0, {}},
      {"duplicates kept", Idents("2,2,1"), true, "", 7, "Events", -1, true, 0, 0, {2, 2, 1}},
      {"quoted item", Idents("\"4\",5"), true, "", 7, "Events", -1, true, 0, 0, {4, 5}},
      {"range at the top of the range",
       Idents("2147483646-2147483647"),
       true,
       "",
       7,
       "Events",
       -1,
       true,
       0,
       0,
       {2147483646, 2147483647}},
      {"open upper bound", Idents("5-"), false, kBadList, 7},
      {"minus one", Idents("-1"), false, kBadList, 7},
      {"negative item", Idents("1,-5"), false, kBadList, 7},
      {"empty item", Idents("1,,2"), false, kBadList, 7},
      {"word", Idents("a"), false, kBadList, 7},
      {"blanks around the dash", Idents("3 - 5"), false, kBadList, 7},
      {"unreadable upper bound", Idents("1-x"), false, kBadList, 7},
      {"minus one as bound", Idents("1-$FFFFFFFF"), false, kBadList, 7},
      {"open range after a blank", Idents(" 0-"), false, kBadList, 7},
      {"trailing comma", Idents("1,"), false, kBadList, 7},
      {"4999 identifiers", Idents("0-4998"), true, "", 7, "Events", -1, true, 0, 0, Range(0, 4998)},
      {"5000 identifiers", Idents("0-4999"), false, kTooBig, 7},
      {"5000 identifiers in two ranges", Idents("0-2499,2500-4999"), false, kTooBig, 7},
      {"4999 identifiers from a range and an item", Idents("0-4997,1"), true, "", 7, "Events", -1, true, 0, 0,
       [] {
         auto v = Range(0, 4997);
         v.push_back(1);
         return v;
       }()},
      {"5000 identifiers from a range and items", Idents("0-4997,1,2"), false, kTooBig, 7},
      {"plain decimal list",
       Idents("007,0,2147483647,10"),
       true,
       "",
       7,
       "Events",
       -1,
       true,
       0,
       0,
       {7, 0, 2147483647, 10}},
      {"plain list past the largest identifier", Idents("1,2147483648"), false, kBadList, 7},
      {"plain list with a leading comma", Idents(",1"), false, kBadList, 7},
      {"4999 plain identifiers", Idents(PlainList(4999)), true, "", 7, "Events", -1, true, 0, 0, Range(0, 4998)},
      {"5000 plain identifiers", Idents(PlainList(5000)), false, kTooBig, 7},
      {"huge range", Idents("0-2147483647"), false, kTooBig, 7},
      {"too big comes before a later bad item", Idents("0-4999,a"), false, kTooBig, 7},
      {"bad item before too big", Idents("a,0-4999"), false, kBadList, 7},
      {"parameters",
       "ScnRequestID=7\r\nVoiceParams=Sum=150,Date=17.04.2024",
       true,
       "",
       7,
       "Events",
       -1,
       false,
       0,
       4999,
       {},
       {"Sum=150", "Date=17.04.2024"}},
      {"blank splits a parameter",
       "ScnRequestID=7\r\nVoiceParams=Sum=150,Name=Ann Lee",
       true,
       "",
       7,
       "Events",
       -1,
       false,
       0,
       4999,
       {},
       {"Sum=150", "Name=Ann", "Lee"}},
      {"quoted parameter",
       "ScnRequestID=7\r\nVoiceParams=Sum=150,\"Name=Ann Lee\"",
       true,
       "",
       7,
       "Events",
       -1,
       false,
       0,
       4999,
       {},
       {"Sum=150", "Name=Ann Lee"}},
      {"everything",
       "VoiceLanguage=1\r\nVoiceSection=Other\r\nVoiceIdents=4-5\r\nScnRequestID=9\r\nVoiceParams=A=1",
       true,
       "",
       9,
       "Other",
       1,
       true,
       0,
       0,
       {4, 5},
       {"A=1"}},
  };
  return cases;
}

TEST(ParseVoiceTaskTest, Table) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    RecordingHandler handler;
    const auto task = MakeTask(77, c.request);
    std::string error;
    const bool ok = handler.ParseVoiceTask(*task, error);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(handler.RequestID(), c.requestId);
    EXPECT_EQ(handler.HostTag(), 77u);
    if (!c.ok) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(handler.Section(), c.section);
    EXPECT_EQ(handler.Language(), c.language);
    EXPECT_EQ(handler.ListMode(), c.listMode);
    if (c.listMode) {
      EXPECT_EQ(handler.IdentList(), c.idents);
    } else {
      EXPECT_EQ(handler.FirstIdent(), c.first);
      EXPECT_EQ(handler.LastIdent(), c.last);
    }
    EXPECT_EQ(handler.Params().Items(), c.params);
  }
}

TEST(ParseVoiceTaskTest, ATooBigListIsEmptiedAndAFailedParseKeepsTheRequestLines) {
  RecordingHandler handler;
  std::string error;
  ASSERT_FALSE(handler.ParseVoiceTask(*MakeTask(1, Idents("0-4999")), error));
  EXPECT_TRUE(handler.IdentList().empty());
  EXPECT_EQ(handler.Params().Items(), (tItems{"ScnRequestID=7", "VoiceIdents=0-4999"}));
}

TEST(ParseVoiceTaskTest, AnEmptyRequestResetsTheNumberOfThePreviousOne) {
  RecordingHandler handler;
  std::string error;
  ASSERT_TRUE(handler.ParseVoiceTask(*MakeTask(1, "ScnRequestID=7"), error));
  EXPECT_FALSE(handler.ParseVoiceTask(VoiceTask(2, nullptr, 0), error));
  EXPECT_EQ(handler.RequestID(), 0);
  EXPECT_EQ(handler.HostTag(), 2u);
}

TEST(ParseVoiceTaskTest, OneHandlerReadsEachRequestsOwnParametersAndIdentifiers) {
  // The handler keeps its parameter storage between requests: each request
  // must still see exactly its own items, quoted, long or refused ones too.
  std::string manyParams;
  for (int i = 0; i < 40; ++i) manyParams += (i == 0 ? "P" : ",P") + std::to_string(i) + "=" + std::to_string(i);
  std::string manyIdents;
  for (int i = 0; i < 40; ++i) manyIdents += (i == 0 ? "" : ",") + std::to_string(i);
  const std::vector<std::string> paramTexts = {"Amount=12345.67,Stamp=45292.123456789,Order=123456789",
                                               "A=1",
                                               manyParams,
                                               "",
                                               "Sum=150,\"Name=Ann Lee\"",
                                               " x = 1 , y=2,",
                                               "Amount=1,Amount=2"};
  RecordingHandler handler;
  std::string error;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& params : paramTexts) {
      SCOPED_TRACE(params);
      ASSERT_TRUE(handler.ParseVoiceTask(*MakeTask(1, "ScnRequestID=7\r\nVoiceParams=" + params), error));
      EXPECT_EQ(handler.Params().Items(), SplitCommaList(params));
      EXPECT_EQ(handler.Params().ValueView("amount"), ValueOf(SplitCommaList(params), "Amount"));
    }
    ASSERT_FALSE(handler.ParseVoiceTask(*MakeTask(1, "ScnRequestID=0\r\nVoiceParams=A=1"), error));
    EXPECT_EQ(handler.Params().Items(), (tItems{"ScnRequestID=0", "VoiceParams=A=1"}));
  }
  const std::vector<std::pair<std::string, std::vector<std::int32_t>>> identTexts = {
      {"1,5,10", {1, 5, 10}}, {manyIdents, Range(0, 39)}, {"3-4", {3, 4}}, {"\"7\", 8", {7, 8}}, {" 9 ,2", {9, 2}}};
  for (const auto& [idents, expected] : identTexts) {
    SCOPED_TRACE(idents);
    ASSERT_TRUE(handler.ParseVoiceTask(*MakeTask(1, Idents(idents)), error));
    EXPECT_TRUE(handler.ListMode());
    EXPECT_EQ(handler.IdentList(), expected);
  }
  ASSERT_FALSE(handler.ParseVoiceTask(*MakeTask(1, Idents(manyIdents + ",x")), error));
  EXPECT_EQ(error, kBadList);
}

// ------------------------------------------------------------------ answers

TEST(FormatAnswerTest, FourLinesJoinedByCrLfInPlaceOfWhatTheBufferHeld) {
  std::string answer = "an earlier answer";
  FormatAnswerInto(7, 0, "", "", answer);
  EXPECT_EQ(answer, "ScnRequestID=7\r\nVoiceStatus=0\r\nVoiceError=\r\nVoiceResult=");
  FormatAnswerInto(-2147483647 - 1, 1, "e", "$0001,,x", answer);
  EXPECT_EQ(answer, "ScnRequestID=-2147483648\r\nVoiceStatus=1\r\nVoiceError=e\r\nVoiceResult=$0001,,x");
}

// An engine loaded from a scenario of testdata.
std::unique_ptr<tAutoVoiceHolder> Engine(const std::string& file) {
  auto engine = std::make_unique<tAutoVoiceHolder>();
  EXPECT_TRUE(engine->LoadScenario(KESTROVA_PLUGIN_TESTDATA, file).Loaded()) << file;
  return engine;
}

std::string Served(const std::string& id, const std::string& result) {
  return "ScnRequestID=" + id + "\r\nVoiceStatus=0\r\nVoiceError=\r\nVoiceResult=" + result;
}
std::string Refused(const std::string& id, const std::string& error) {
  return "ScnRequestID=" + id + "\r\nVoiceStatus=1\r\nVoiceError=" + error + "\r\nVoiceResult=";
}

TEST(AnswerTest, TheFiftySixAndNinetyOneByteAnswers) {
  auto engine = Engine("noevents.snr");
  const auto served = AnswerVoiceRequest("ScnRequestID=7", engine.get());
  ASSERT_TRUE(served);
  EXPECT_EQ(*served, "ScnRequestID=7\r\nVoiceStatus=0\r\nVoiceError=\r\nVoiceResult=");
  EXPECT_EQ(served->size(), 56u);

  const auto refused = AnswerVoiceRequest("VoiceSection=Events", engine.get());
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused,
            "ScnRequestID=0\r\nVoiceStatus=1\r\nVoiceError=There are not requiered parameters!\r\nVoiceResult=");
  EXPECT_EQ(refused->size(), 91u);
}

struct AnswerCase {
  const char* name;
  std::string request;
  std::string answer;
};

std::vector<AnswerCase> BasicCases() {
  return {
      {"open range without language", "ScnRequestID=7", Served("7", "$0001,$0002,$0003,$0010")},
      {"hexadecimal request number", "ScnRequestID=$1F", Served("31", "$0001,$0002,$0003,$0010")},
      {"parameter in the result", "ScnRequestID=7\r\nVoiceParams=Name=Ann", Served("7", "$0001,$0002,$0003,Ann,$0010")},
      {"quoted parameter keeps its blank", "ScnRequestID=7\r\nVoiceParams=\"Name=Ann Lee\"",
       Served("7", "$0001,$0002,$0003,Ann Lee,$0010")},
      {"unreadable language is none", "ScnRequestID=7\r\nVoiceLanguage=x\r\nVoiceIdents=1", Served("7", "$0002,$0003")},
      {"language by number stops at a blank phrase", "ScnRequestID=8\r\nVoiceLanguage=1", Served("8", "$0101,$0102")},
      {"language by name", "ScnRequestID=8\r\nVoiceLanguage=2", Served("8", "$0009")},
      {"unknown language", "ScnRequestID=8\r\nVoiceLanguage=3", Refused("8", kErrSetLanguage)},
      {"no language, other section", "ScnRequestID=8\r\nVoiceSection=Other", Refused("8", kErrSetLanguage)},
      {"no language, events in lower case", "ScnRequestID=8\r\nVoiceSection=events", Refused("8", kErrSetLanguage)},
      {"list keeps inner empty texts", "ScnRequestID=9\r\nVoiceLanguage=1\r\nVoiceIdents=0,2,3",
       Served("9", "$0101,,$0104")},
      {"leading empty texts leave no trace", "ScnRequestID=9\r\nVoiceLanguage=1\r\nVoiceIdents=2,0",
       Served("9", "$0101")},
      {"trailing empty text leaves a comma", "ScnRequestID=9\r\nVoiceLanguage=1\r\nVoiceIdents=0,2",
       Served("9", "$0101,")},
      {"missing identifiers in a list", "ScnRequestID=9\r\nVoiceLanguage=1\r\nVoiceIdents=0,40,1",
       Served("9", "$0101,,$0102")},
      {"falling range", "ScnRequestID=9\r\nVoiceLanguage=1\r\nVoiceIdents=7-5", Served("9", "")},
      {"single identifier past a blank phrase", "ScnRequestID=9\r\nVoiceLanguage=1\r\nVoiceIdents=3",
       Served("9", "$0104")},
      {"single blank identifier", "ScnRequestID=9\r\nVoiceLanguage=1\r\nVoiceIdents=2", Served("9", "")},
      {"bad list", "ScnRequestID=9\r\nVoiceIdents=1,-5", Refused("9", kErrBadIdentList)},
      {"too big list", "ScnRequestID=9\r\nVoiceIdents=0-4999", Refused("9", kErrTooBigIdentList)},
      {"4998 missing identifiers after a found one", "ScnRequestID=9\r\nVoiceLanguage=1\r\nVoiceIdents=0,100-5097",
       Served("9", "$0101" + std::string(4998, ','))},
      {"a result larger than the kept buffers", "ScnRequestID=7\r\nVoiceParams=Name=" + std::string(70000, 'a'),
       Served("7", "$0001,$0002,$0003," + std::string(70000, 'a') + ",$0010")},
  };
}

TEST(AnswerTest, ComposesWithTheBasicScenario) {
  auto engine = Engine("basic.snr");
  for (const AnswerCase& c : BasicCases()) {
    SCOPED_TRACE(c.name);
    const auto answer = AnswerVoiceRequest(c.request, engine.get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.answer);
  }
}

// One handler answers request after request, as the worker does: nothing of
// one request (its parameters, identifiers, result or answer) shows in the
// next, whichever order they come in.
TEST(AnswerTest, OneAnswererServesRequestAfterRequest) {
  auto engine = Engine("basic.snr");
  const std::vector<AnswerCase> cases = BasicCases();
  tVoiceRequestAnswerer answerer(engine.get());
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const AnswerCase& c = cases[pass == 0 ? i : cases.size() - 1 - i];
      SCOPED_TRACE(c.name);
      const std::string* answer = answerer.Answer(c.request);
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(*answer, c.answer);
    }
  }
  tVoiceRequestAnswerer withoutScenario(nullptr, 3);
  const std::string* refused = withoutScenario.Answer("ScnRequestID=7");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(*refused, Refused("7", kErrNoScenario));
}

TEST(AnswerTest, WithoutAUsableScenarioParsingStillComesFirst) {
  tAutoVoiceHolder engine;
  EXPECT_EQ(*AnswerVoiceRequest("ScnRequestID=7", &engine, 1), Refused("7", kErrNoScenario));
  EXPECT_EQ(*AnswerVoiceRequest("ScnRequestID=7", nullptr, 3), Refused("7", kErrNoScenario));
  EXPECT_EQ(*AnswerVoiceRequest("ScnRequestID=7\r\nVoiceIdents=a", nullptr, 1), Refused("7", kErrBadIdentList));
  EXPECT_EQ(*AnswerVoiceRequest("", nullptr, 1), Refused("0", kErrNoParameters));
}

// Every refused request is logged on one line: its number, its error text
// and the first 200 bytes of the request, control characters escaped.
TEST(AnswerTest, EveryRefusedRequestIsLoggedWithItsReason) {
  auto engine = Engine("basic.snr");
  struct Case {
    const char* name;
    std::string request;
    std::int32_t loadStatus;
    std::string line;
  };
  const std::string longTail(300, 'z');
  const std::vector<Case> cases = {
      {"no request number", "VoiceIdents=1", 0,
       "Request refused: ScnRequestID=0: There are not requiered parameters!; request (13 bytes): VoiceIdents=1"},
      {"empty request", "", 0,
       "Request refused: ScnRequestID=0: There are not requiered parameters!; request (0 bytes): "},
      {"bad list", "ScnRequestID=7\r\nVoiceIdents=a", 0,
       "Request refused: ScnRequestID=7: Bad Ident list!; request (29 bytes): ScnRequestID=7\\r\\nVoiceIdents=a"},
      {"unknown language", "ScnRequestID=8\nVoiceLanguage=3", 0,
       "Request refused: ScnRequestID=8: Error set language!; request (30 bytes): ScnRequestID=8\\nVoiceLanguage=3"},
      {"no scenario", "ScnRequestID=9", 1,
       "Request refused: ScnRequestID=9: There is not access to <srn> file!; request (14 bytes): ScnRequestID=9"},
      {"control bytes and a backslash", "ScnRequestID=5\r\nVoiceIdents=x\t\x01\\\x7f\xe0"s, 0,
       "Request refused: ScnRequestID=5: Bad Ident list!; request (34 bytes): "
       "ScnRequestID=5\\r\\nVoiceIdents=x\\t\\x01\\\\\\x7F\xe0"},
      {"only the first 200 bytes", "ScnRequestID=6\r\nVoiceIdents=a" + longTail, 0,
       "Request refused: ScnRequestID=6: Bad Ident list!; request (329 bytes): ScnRequestID=6\\r\\nVoiceIdents=a" +
           std::string(200 - 29, 'z') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testlog::Clear();
    const auto answer = AnswerVoiceRequest(c.request, engine.get(), c.loadStatus);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("VoiceStatus=1"), std::string::npos);
    EXPECT_EQ(testlog::Lines(), std::vector<std::string>{c.line});
  }
  // A served request logs nothing.
  testlog::Clear();
  EXPECT_EQ(*AnswerVoiceRequest("ScnRequestID=7\r\nVoiceIdents=0", engine.get()), Served("7", "$0001"));
  EXPECT_TRUE(testlog::Lines().empty());
}

// A plural rule over its bound is not read: the request is answered as
// with a rule that takes no count, and the log says why, once per load.
TEST(AnswerTest, APluralRuleOverItsBoundIsLoggedOnce) {
  std::string rule = "n = 2";
  while (rule.size() <= kMaxPluralRuleLength) rule += " or n = 99999";
  testing::TempDir dir;
  dir.Write("rule.snr",
            "[Languages]\r\n1=English\r\n[Events.1]\r\n0=1,NUMBER(AMOUNT,2000)\r\n"
            "[Numbers(Amount).1]\r\nPlural.1=" +
                rule + "\r\n2=2\r\nt.s=m\r\nt.1=10\r\nt.*=11\r\n");
  tAutoVoiceHolder engine;
  ASSERT_TRUE(engine.LoadScenario(dir.Path(), "rule.snr").Loaded());
  testlog::Clear();
  tVoiceRequestAnswerer answerer(&engine);
  for (const char* id : {"7", "8"}) {
    const std::string* answer =
        answerer.Answer("ScnRequestID=" + std::string(id) + "\r\nVoiceLanguage=1\r\nVoiceIdents=0");
    ASSERT_NE(answer, nullptr);
    // Two thousand takes the form *: Plural.1, which would give it "1", is
    // not read.
    EXPECT_EQ(*answer, Served(id, "$0001,$0002,$000B"));
  }
  EXPECT_EQ(testlog::Lines(),
            std::vector<std::string>{"[Numbers(Amount).1] Plural.1: the plural rule is longer than 4096 bytes and is "
                                     "not read; it takes no count"});
}

// One request has one budget: what it composes and the work of composing it
// stay within kMaxRequestWork, whatever the request asks for, and the rest
// of the answer is empty; a piece is measured before it is copied. The log
// says where the answer was cut.
TEST(AnswerTest, ARequestsAnswerStaysWithinItsBudget) {
  auto engine = Engine("basic.snr");
  // Identifier 3 of basic.snr speaks the parameter Name.
  const auto identsOf = [](int count) {
    std::string list = "3";
    for (int i = 1; i < count; ++i) list += ",3";
    return list;
  };
  const std::string half(512 * 1024, 'h');  // fits one identifier's bound
  const std::string request = "ScnRequestID=7\r\nVoiceIdents=" + identsOf(100) + "\r\nVoiceParams=Name=" + half;
  testlog::Clear();
  const auto answer = AnswerVoiceRequest(request, engine.get());
  ASSERT_TRUE(answer);
  const std::string head = Served("7", "");
  ASSERT_EQ(answer->substr(0, head.size()), head);
  const std::string result = answer->substr(head.size());
  // Unbounded, the answer would be 100 times the parameter: 50 MiB.
  EXPECT_LE(result.size(), kMaxRequestWork);
  EXPECT_GE(result.size(), kMaxRequestWork / 2);
  // Whole messages, the parameter never cut in the middle.
  for (const std::string& item : SplitCommaList(result)) {
    if (item.empty()) continue;
    EXPECT_EQ(item, half) << item.substr(0, 20);
  }
  EXPECT_EQ(
      testlog::Count("ScnRequestID=7: the answer reached the bound of 4 MiB of composition; the rest of it is empty"),
      1);

  // A parameter larger than one identifier's bound is not copied at all.
  testlog::Clear();
  const std::string huge(2 * 1024 * 1024, 'H');
  const auto cut = AnswerVoiceRequest("ScnRequestID=8\r\nVoiceIdents=3,0\r\nVoiceParams=Name=" + huge, engine.get());
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, Served("8", "$0001"));
  EXPECT_EQ(testlog::Count("ScnRequestID=8: the message of identifier 3 reached the bound of 1 MiB of composition; "
                           "the rest of that message is empty"),
            1);

  // The next request has a budget of its own.
  testlog::Clear();
  EXPECT_EQ(*AnswerVoiceRequest("ScnRequestID=9\r\nVoiceIdents=3\r\nVoiceParams=Name=Ann", engine.get()),
            Served("9", "Ann"));
  EXPECT_TRUE(testlog::Lines().empty());
}

// A request keeps no more parameters (or, refused, lines) than a request may
// have, however many it sends; the log says when some were dropped.
TEST(ParseVoiceTaskTest, ARequestKeepsABoundedNumberOfParametersAndLines) {
  RecordingHandler handler;
  std::string error;
  std::string params = "First=1";
  params.append(kMaxRequestParams + 1000, ',');
  params += "Last=2";
  testlog::Clear();
  ASSERT_TRUE(handler.ParseVoiceTask(*MakeTask(1, "ScnRequestID=7\r\nVoiceParams=" + params), error));
  EXPECT_EQ(handler.Params().Count(), kMaxRequestParams);
  EXPECT_EQ(handler.Params().ValueOf("First"), "1");
  EXPECT_EQ(handler.Params().ValueOf("Last"), "");
  EXPECT_EQ(testlog::Count("ScnRequestID=7: only its first 65536 parameters are kept"), 1);

  std::string lines = "VoiceIdents=1";
  lines.append(kMaxRequestParams + 1000, '\n');
  ASSERT_FALSE(handler.ParseVoiceTask(*MakeTask(1, lines), error));
  EXPECT_EQ(error, kErrNoParameters);
  EXPECT_EQ(handler.Params().Count(), kMaxRequestParams);
  EXPECT_EQ(handler.Params().Items().front(), "VoiceIdents=1");
  // Nor more bytes of them than a request may compose.
  ASSERT_FALSE(handler.ParseVoiceTask(*MakeTask(1, "VoiceIdents=1\n" + std::string(kMaxRequestWork, 'x')), error));
  EXPECT_EQ(handler.Params().Items(), tItems{"VoiceIdents=1"});

  // A list of a million commas is refused at its first empty item; one of
  // a million numbers when it reaches 5000 identifiers.
  ASSERT_FALSE(handler.ParseVoiceTask(*MakeTask(1, Idents("1" + std::string(1000000, ','))), error));
  EXPECT_EQ(error, kErrBadIdentList);
  std::string numbers = "1";
  for (int i = 0; i < 200000; ++i) numbers += ",1";
  ASSERT_FALSE(handler.ParseVoiceTask(*MakeTask(1, Idents(numbers)), error));
  EXPECT_EQ(error, kErrTooBigIdentList);
  EXPECT_TRUE(handler.IdentList().empty());
}

// The worker's stop request ends a composition in hand at once; a part of
// an answer would be a wrong answer, so the request gets none, and the log
// says so.
TEST(AnswerTest, AStopRequestEndsACompositionWithoutAnAnswer) {
  auto engine = Engine("basic.snr");
  class StoppingHandler : public RecordingHandler {
   public:
    explicit StoppingHandler(tAutoVoiceHolder* engine) {
      SetEngine(engine);
      SetLoadStatus(0);
      SetStopFlag(&stop);
    }
    std::atomic<bool> stop{false};
  } handler(engine.get());
  testlog::Clear();
  handler.ProcessVoiceRequest(1, "ScnRequestID=4\r\nVoiceIdents=0-");
  ASSERT_EQ(handler.answers.size(), 1u);
  EXPECT_EQ(handler.answers[0], Served("4", "$0001,$0002,$0003,$0010"));
  handler.stop = true;
  handler.ProcessVoiceRequest(2, "ScnRequestID=5\r\nVoiceIdents=0-");
  EXPECT_EQ(handler.answers.size(), 1u) << "no answer for a stopped composition";
  EXPECT_EQ(testlog::Count("ScnRequestID=5: composition stopped by Finalize_Plugin; no answer"), 1);
  // Refusals are not compositions: they are still answered.
  handler.ProcessVoiceRequest(3, "ScnRequestID=6\r\nVoiceIdents=a");
  ASSERT_EQ(handler.answers.size(), 2u);
  EXPECT_EQ(handler.answers[1], Refused("6", kErrBadIdentList));
}

// ------------------------------------------------------------------ the worker

// Answers received through the plain callback, with their context.
struct Received {
  std::uint32_t tag;
  std::string name;
  std::string text;
  std::int32_t length;
  std::uint32_t context;
};

std::mutex gLock;
std::condition_variable gArrived;
std::vector<Received> gReceived;
std::atomic<int> gThrowNext{0};

// The callback of this tag holds the worker until released.
std::uint32_t gHoldTag = 0;
bool gHolding = false;
// The callback of this tag leaves hostile floating-point settings behind.
std::atomic<std::uint32_t> gHostileTag{0};
// Answers whose callback found the worker in other settings than its own.
std::atomic<int> gForeignSettings{0};

void KESTROVA_STDCALL Record(std::uint32_t tag, const char* name, const char* text, std::int32_t length,
                             std::uint32_t context) {
  if (!os::HasOwnFloatEnvironment()) ++gForeignSettings;
  {
    std::unique_lock<std::mutex> guard(gLock);
    gReceived.push_back({tag, name, std::string(text), length, context});
    if (tag == gHoldTag) {
      gHolding = true;
      gArrived.notify_all();
      gArrived.wait_for(guard, std::chrono::seconds(30), [tag] { return gHoldTag != tag; });
      gHolding = false;
    }
  }
  gArrived.notify_all();
  if (tag == gHostileTag.load()) os::UseHostileFloatEnvironment();
  if (gThrowNext.exchange(0) != 0) throw std::runtime_error("host failure");
}

// Holds the worker in the callback of `tag` from now on.
void HoldAt(std::uint32_t tag) {
  std::lock_guard<std::mutex> guard(gLock);
  gHoldTag = tag;
}

// Waits (generously) until the worker is held.
bool WaitUntilHolding() {
  std::unique_lock<std::mutex> lock(gLock);
  return gArrived.wait_for(lock, std::chrono::seconds(30), [] { return gHolding; });
}

// Releases the held worker and holds it next at `next` (0: nowhere).
void ReleaseAndHoldAt(std::uint32_t next) {
  {
    std::lock_guard<std::mutex> guard(gLock);
    gHoldTag = next;
    gHolding = false;
  }
  gArrived.notify_all();
}

class ProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> guard(gLock);
    gReceived.clear();
    gThrowNext = 0;
    gHoldTag = 0;
    gHolding = false;
    gHostileTag = 0;
    gForeignSettings = 0;
    testlog::Clear();
  }

  // Waits (generously: only a hang fails) until `count` answers arrived.
  static std::vector<Received> WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(gLock);
    gArrived.wait_for(lock, std::chrono::seconds(30), [count] { return gReceived.size() >= count; });
    return gReceived;
  }

  std::atomic<tAnswerCallback> callback_{&Record};
  std::atomic<std::uint32_t> context_{0x1234};
};

TEST_F(ProcessorTest, StartsAnswersAndStopsWithItsLogLines) {
  {
    tTextFileVoiceProcessor processor(callback_, context_);
    auto empty = std::make_unique<VoiceTask>(5, nullptr, 0);
    ASSERT_TRUE(processor.AddVoiceTask(empty));
    const auto answers = WaitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].tag, 5u);
    EXPECT_EQ(answers[0].name, "VoicePlugin");
    EXPECT_EQ(answers[0].text, Refused("0", kErrNoParameters));
    EXPECT_EQ(answers[0].length, 91);
    EXPECT_EQ(answers[0].context, 0x1234u);
    processor.Terminate();
    processor.WaitFor();
  }
  EXPECT_EQ(testlog::Count(kLogStarted), 1);
  EXPECT_EQ(testlog::Count(kLogStopped), 1);
}

TEST_F(ProcessorTest, ReadsCallbackAndContextAtEachAnswer) {
  tTextFileVoiceProcessor processor(callback_, context_);
  auto first = MakeTask(1, "");
  ASSERT_TRUE(processor.AddVoiceTask(first));
  WaitFor(1);
  context_ = 99;
  auto second = MakeTask(2, "");
  ASSERT_TRUE(processor.AddVoiceTask(second));
  const auto answers = WaitFor(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].context, 99u);
}

TEST_F(ProcessorTest, AFailingCallbackIsLoggedAndTheNextTaskIsAnswered) {
  tTextFileVoiceProcessor processor(callback_, context_);
  gThrowNext = 1;
  auto first = MakeTask(1, "");
  auto second = MakeTask(2, "");
  ASSERT_TRUE(processor.AddVoiceTask(first));
  ASSERT_TRUE(processor.AddVoiceTask(second));
  const auto answers = WaitFor(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].tag, 1u);
  EXPECT_EQ(answers[1].tag, 2u);
  EXPECT_EQ(testlog::Count("TextFileVoiceProcessor.DoAnswerMsg - Exception: host failure"), 1);
}

// The worker takes every waiting task at once; a stop request still ends
// it after the task in hand, and the tasks it took behind that one are
// freed unanswered, as if they had stayed queued.
TEST_F(ProcessorTest, AStopRequestAnswersTheTaskInHandAndNoneOfTheTasksTakenWithIt) {
  auto processor = std::make_unique<tTextFileVoiceProcessor>(callback_, context_);
  HoldAt(1);
  ASSERT_TRUE(processor->AddVoiceTask(1, "", 0));
  ASSERT_TRUE(WaitUntilHolding());
  for (std::uint32_t tag = 2; tag <= 6; ++tag) ASSERT_TRUE(processor->AddVoiceTask(tag, "", 0));
  EXPECT_EQ(processor->QueuedCount(), 5u);
  // Released, the worker takes 2 to 6 together and is held at 2.
  ReleaseAndHoldAt(2);
  ASSERT_TRUE(WaitUntilHolding());
  EXPECT_EQ(processor->QueuedCount(), 4u) << "taken along but not started: still waiting";
  processor->Terminate();
  ReleaseAndHoldAt(0);
  processor->WaitFor();
  EXPECT_EQ(processor->QueuedCount(), 0u);
  processor.reset();
  std::lock_guard<std::mutex> guard(gLock);
  ASSERT_EQ(gReceived.size(), 2u);
  EXPECT_EQ(gReceived[0].tag, 1u);
  EXPECT_EQ(gReceived[1].tag, 2u);
}

// The settings are made the worker's own once per batch of tasks; a
// callback that changes them in the middle of a batch does not leave them
// to the tasks behind it.
TEST_F(ProcessorTest, ACallbackThatChangesTheFloatSettingsMidBatchLeavesNoTaskComposingInThem) {
  tTextFileVoiceProcessor processor(callback_, context_);
  HoldAt(1);
  ASSERT_TRUE(processor.AddVoiceTask(1, "", 0));
  ASSERT_TRUE(WaitUntilHolding());
  gHostileTag = 2;
  for (std::uint32_t tag = 2; tag <= 4; ++tag) ASSERT_TRUE(processor.AddVoiceTask(tag, "", 0));
  ReleaseAndHoldAt(0);
  const auto answers = WaitFor(4);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[3].tag, 4u);
  EXPECT_EQ(gForeignSettings.load(), 0);
}

TEST_F(ProcessorTest, RefusesTasksOnceAskedToStop) {
  tTextFileVoiceProcessor processor(callback_, context_);
  processor.Terminate();
  auto task = MakeTask(1, "ScnRequestID=1");
  EXPECT_FALSE(processor.AddVoiceTask(task));
  EXPECT_NE(task, nullptr);
  processor.WaitFor();
  EXPECT_EQ(testlog::Count(kLogStopped), 1);
}

// A reload that keeps failing is tried on every idle pass, but its failure
// is logged once, then again at most once a minute, saying how often it
// failed meanwhile. Good loads in between do not start the count again (a
// file that flaps between good and bad logs no more); a different failure
// is logged at once. The minute passes on a clock the test steps.
TEST_F(ProcessorTest, ARepeatedLoadFailureIsLoggedOnceThenAtMostOnceAMinute) {
  testing::TempDir dir("kestrova-processor");
  const std::string scenario = dir.File(kScenarioFileName);
  // Larger than a scenario may be: refused at every load, cheaply.
  {
    std::ofstream out(scenario, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kMaxScenarioFileSize));
    out.put('x');
  }
  const std::string failure =
      std::string(kLogExecuteException) + "Cannot open file \"" + scenario + "\". Larger than 32 MiB";
  auto now = std::make_shared<std::atomic<std::int64_t>>(1000);
  tProcessorOptions options;
  options.clock = [now] { return now->load(); };
  options.scenarioDir = dir.Path() + os::PathSeparator();
  tTextFileVoiceProcessor processor(callback_, context_, options);
  const auto lines = [&] { return testlog::Count(failure, true); };
  const auto waitLines = [&](int count) {
    for (int i = 0; i < 6000 && lines() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lines();
  };
  EXPECT_EQ(waitLines(1), 1) << "the load at start";

  // A change: the reload fails, and fails again on every idle pass.
  dir.Write("marker.txt", "x");
  std::filesystem::permissions(dir.File("marker.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(lines(), 1) << "twenty idle passes, one line";

  *now += kRepeatedFailureLogMs;
  ASSERT_EQ(waitLines(2), 2) << "the reminder after a minute";
  const std::vector<std::string> all = testlog::Lines();
  std::string reminder;
  for (const std::string& line : all) {
    if (line.rfind(failure, 0) == 0) reminder = line;
  }
  EXPECT_NE(reminder.find(" more times since it was last logged)"), std::string::npos) << reminder;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(lines(), 2);

  // A good file loads; broken again within the minute, the failure is
  // counted, not logged, until the minute has passed. On Windows the
  // worker's reads share the file with readers only: a step that meets one
  // is tried again.
  const auto retried = [](const auto& step) {
    for (int i = 0; i < 500; ++i) {
      if (step()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const auto overwrite = [&](const std::string& bytes, std::streamoff size) {
    std::ofstream out(scenario, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << bytes;
    if (size > 0) {
      out.seekp(size);
      out.put('x');
    }
    out.close();
    return static_cast<bool>(out);
  };
  ASSERT_TRUE(retried([&] { return overwrite("[Events]\n0=1\n", 0); }));
  for (int i = 0; i < 6000 && testlog::Count(kLogReloaded) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(testlog::Count(kLogReloaded), 1);
  ASSERT_TRUE(retried([&] { return overwrite("", static_cast<std::streamoff>(kMaxScenarioFileSize)); }));
  const auto loads = [&] { return testlog::Count(kLogScenarioLoaded, true); };
  const int loadsBefore = loads();
  for (int flap = 0; flap < 3; ++flap) {
    ASSERT_TRUE(retried([&] { return overwrite("[Events]\n0=1\n", 0); }));
    for (int i = 0; i < 6000 && loads() == loadsBefore + flap; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(retried([&] { return overwrite("", static_cast<std::streamoff>(kMaxScenarioFileSize)); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_GE(loads(), loadsBefore + 1) << "the good file was loaded in between";
  EXPECT_EQ(lines(), 2) << "the same failure within the minute, across good loads";
  *now += kRepeatedFailureLogMs;
  EXPECT_EQ(waitLines(3), 3);
  std::string last;
  for (const std::string& line : testlog::Lines()) {
    if (line.rfind(failure, 0) == 0) last = line;
  }
  EXPECT_NE(last.find(" more times since it was last logged)"), std::string::npos) << last;
  std::filesystem::permissions(dir.File("marker.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  processor.Terminate();
  processor.WaitFor();
}

// ------------------------------------------------------------------ building ahead

// `languages` languages (named L1, L2, ...), each with an event speaking
// its number word and `fillers` one-line sections.
std::string ManyLanguages(int languages, int fillers) {
  std::string text = "[Languages]\n";
  for (int l = 1; l <= languages; ++l) text += std::to_string(l) + "=L" + std::to_string(l) + "\n";
  for (int l = 1; l <= languages; ++l) {
    const std::string n = std::to_string(l);
    text += "[Events." + n + "]\n0=1,NUMBER(AMOUNT,%n)\n[Numbers(Amount).L" + n + "]\n1=" + n + "0\n";
    for (int i = 0; i < fillers; ++i) text += "[F" + std::to_string(i) + "." + n + "]\n0=1\n";
  }
  return text;
}

// The answer of event 0 with n=1 in `language` (no Base: prompt 1, then
// the prompt of the language's word for one).
std::string NumberAnswer(int request, int language) {
  char word[8];
  std::snprintf(word, sizeof word, "$%04X", language * 10);
  return "ScnRequestID=" + std::to_string(request) + "\r\nVoiceStatus=0\r\nVoiceError=\r\nVoiceResult=$0001," + word;
}

std::string NumberRequest(int request, int language) {
  return "ScnRequestID=" + std::to_string(request) + "\r\nVoiceLanguage=" + std::to_string(language) +
         "\r\nVoiceIdents=0\r\nVoiceParams=n=1";
}

// Waits (generously) until the worker has built `count` languages ahead.
bool WaitForWarmLanguages(const tTextFileVoiceProcessor& processor, std::size_t count) {
  for (int i = 0; i < 6000 && processor.WarmLanguages() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return processor.WarmLanguages() >= count;
}

TEST_F(ProcessorTest, TheIdleWorkerBuildsEveryLanguageAheadOfItsFirstRequest) {
  testing::TempDir dir("kestrova-processor");
  dir.Write(kScenarioFileName, ManyLanguages(5, 10));
  tProcessorOptions options;
  options.scenarioDir = dir.Path() + os::PathSeparator();
  tTextFileVoiceProcessor processor(callback_, context_, options);
  ASSERT_TRUE(WaitForWarmLanguages(processor, 5)) << processor.WarmLanguages();
  for (int i = 0; i < 6000 && processor.BuildingAhead(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(processor.BuildingAhead());
  EXPECT_EQ(processor.WarmLanguages(), 5u) << "five languages, built once";
  const std::string request = NumberRequest(7, 4);
  ASSERT_TRUE(processor.AddVoiceTask(1, request.data(), static_cast<std::uint32_t>(request.size())));
  const auto answers = WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, NumberAnswer(7, 4));
}

// Enough languages and sections that building them all ahead takes the
// worker a good while (about a second optimised, several under the
// sanitizers).
constexpr int kSlowLanguages = 60;
constexpr int kSlowFillers = 6000;

// A task that arrives while the worker builds ahead is answered, and the
// building goes on after it.
TEST_F(ProcessorTest, ATaskArrivingWhileLanguagesAreBuiltAheadIsAnswered) {
  testing::TempDir dir("kestrova-processor");
  dir.Write(kScenarioFileName, ManyLanguages(kSlowLanguages, kSlowFillers));
  tProcessorOptions options;
  options.scenarioDir = dir.Path() + os::PathSeparator();
  tTextFileVoiceProcessor processor(callback_, context_, options);
  ASSERT_TRUE(WaitForWarmLanguages(processor, 1));
  for (int i = 0; i < 3; ++i) {
    const std::string request = NumberRequest(i + 1, kSlowLanguages - i);
    ASSERT_TRUE(processor.AddVoiceTask(static_cast<std::uint32_t>(i + 1), request.data(),
                                       static_cast<std::uint32_t>(request.size())));
    const auto answers = WaitFor(static_cast<std::size_t>(i + 1));
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(answers[static_cast<std::size_t>(i)].text, NumberAnswer(i + 1, kSlowLanguages - i));
  }
  EXPECT_TRUE(WaitForWarmLanguages(processor, kSlowLanguages)) << processor.WarmLanguages();
}

// Finalize_Plugin while the worker builds ahead: the worker stops after the
// slice in hand, and the engine with its half-built languages goes.
TEST_F(ProcessorTest, AStopWhileLanguagesAreBuiltAheadEndsTheWorkerAtOnce) {
  testing::TempDir dir("kestrova-processor");
  dir.Write(kScenarioFileName, ManyLanguages(kSlowLanguages, kSlowFillers));
  tProcessorOptions options;
  options.scenarioDir = dir.Path() + os::PathSeparator();
  auto processor = std::make_unique<tTextFileVoiceProcessor>(callback_, context_, options);
  ASSERT_TRUE(WaitForWarmLanguages(*processor, 1));
  const std::size_t before = processor->WarmLanguages();
  const auto start = std::chrono::steady_clock::now();
  processor->Terminate();
  processor->WaitFor();
  const auto took = std::chrono::steady_clock::now() - start;
  // The point of the test is the stop in the middle; only a hang fails it.
  EXPECT_LT(before, static_cast<std::size_t>(kSlowLanguages)) << "the building had ended before the stop";
  EXPECT_LT(took, std::chrono::seconds(30));
  processor.reset();
  EXPECT_EQ(testlog::Count(kLogStopped), 1);
}

// A reload while the worker builds ahead: the old engine's building goes
// with it, and the new file's languages are built instead.
TEST_F(ProcessorTest, AReloadWhileLanguagesAreBuiltAheadBuildsTheNewFilesLanguages) {
  testing::TempDir dir("kestrova-processor");
  dir.Write(kScenarioFileName, ManyLanguages(kSlowLanguages, kSlowFillers));
  tProcessorOptions options;
  options.scenarioDir = dir.Path() + os::PathSeparator();
  tTextFileVoiceProcessor processor(callback_, context_, options);
  ASSERT_TRUE(WaitForWarmLanguages(processor, 1));
  // Two languages whose word for one is that of language 7 of the old file.
  std::string small = ManyLanguages(2, 1);
  const std::string old = "[Numbers(Amount).L2]\n1=20\n";
  small.replace(small.find(old), old.size(), "[Numbers(Amount).L2]\n1=70\n");
  dir.Write(kScenarioFileName, small);
  // Served by the new file once it is in place (generously: only a hang fails).
  std::string answer;
  for (int i = 0; i < 600 && answer != NumberAnswer(i, 7); ++i) {
    const std::string request = NumberRequest(i, 2);
    // Tag 0 would be held in the callback (gHoldTag).
    ASSERT_TRUE(processor.AddVoiceTask(static_cast<std::uint32_t>(i + 1), request.data(),
                                       static_cast<std::uint32_t>(request.size())));
    const auto answers = WaitFor(static_cast<std::size_t>(i + 1));
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(i + 1));
    answer = answers.back().text;
    if (answer != NumberAnswer(i, 7)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(testlog::Count(kLogReloaded), 0);
  for (int i = 0; i < 6000 && processor.BuildingAhead(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(processor.BuildingAhead());
  EXPECT_EQ(processor.WarmLanguages(), 2u);
}

TEST_F(ProcessorTest, TheModuleDirectoryIsThisProgramsDirectoryWithItsSeparator) {
  const std::string dir = tTextFileVoiceProcessor::GetModuleDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), os::PathSeparator());
  EXPECT_EQ(os::ExecutablePath().rfind(dir, 0), 0u);
  EXPECT_EQ(os::ExecutablePath().find_first_of("\\/", dir.size()), std::string::npos);
}

}  // namespace
}  // namespace kestrova

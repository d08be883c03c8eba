// What the worker keeps after a request at the composition budget: its
// heap in use, measured through the allocator (glibc's mallinfo2, over
// every arena), must come back to within 1 MiB of what it held before that
// request, once ordinary requests follow. The worker is a real
// tTextFileVoiceProcessor of this process, fed through its queue as
// Command_Plugin feeds it.
//
// Threads: the test's thread sends and waits; OnAnswer runs on the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "RecordingLog.h"
#include "support/TempDir.h"
#include "os.h"
#include "uPlugInConst.h"
#include "uVoicePlugin.h"

namespace kestrova {
namespace {

// Sanitizers bring allocators of their own, which glibc does not count.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTROVA_RETAINED_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTROVA_RETAINED_SANITIZED 1
#endif
#endif

#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33) && !defined(KESTROVA_RETAINED_SANITIZED)
constexpr bool kCanMeasure = true;
// Bytes the process holds in allocated blocks, small and mapped alike.
std::size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}
#else
constexpr bool kCanMeasure = false;
std::size_t HeapInUse() { return 0; }
#endif

std::mutex gLock;
std::condition_variable gArrived;
std::uint32_t gAnswers = 0;      // guarded by gLock
std::uint32_t gServed = 0;       // guarded by gLock
std::size_t gLargestAnswer = 0;  // guarded by gLock

void KESTROVA_STDCALL OnAnswer(std::uint32_t, const char*, const char* text, std::int32_t length, std::uint32_t) {
  const std::string_view answer(text, static_cast<std::size_t>(length < 0 ? 0 : length));
  std::lock_guard<std::mutex> guard(gLock);
  ++gAnswers;
  if (answer.find("\r\nVoiceStatus=0\r\n") != std::string_view::npos) ++gServed;
  if (answer.size() > gLargestAnswer) gLargestAnswer = answer.size();
  gArrived.notify_all();
}

std::string DemoScenario() {
  std::ifstream in(std::string(KESTROVA_SOURCE_DIR) + "/examples/Common Scenario.snr", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ordinary requests of the demo: amounts, balances, dates, numbers.
std::vector<std::string> OrdinaryRequests() {
  std::vector<std::string> requests;
  for (int language = 1; language <= 2; ++language) {
    const std::string head = "\r\nVoiceLanguage=" + std::to_string(language) + "\r\nVoiceIdents=";
    requests.push_back("ScnRequestID=1" + head + "0,1\r\nVoiceParams=Name=Ann,Amount=21.05");
    requests.push_back("ScnRequestID=2" + head + "2,3,4\r\nVoiceParams=Balance=-1234.50,BalanceUsd=13.70");
    requests.push_back("ScnRequestID=3" + head + "5,6\r\nVoiceParams=Stamp=45292.5,Date=17.04.2024,Time=10:30");
    requests.push_back("ScnRequestID=4" + head + "9,10\r\nVoiceParams=Amount=2105.33,Order=123456789");
  }
  return requests;
}

class Worker {
 public:
  explicit Worker(const testing::TempDir& dir) {
    tProcessorOptions options;
    options.scenarioDir = dir.Path() + os::PathSeparator();
    processor_ = std::make_unique<tTextFileVoiceProcessor>(callback_, context_, options);
  }
  // Waits (generously) until the worker has built every language of its
  // scenario ahead of its requests.
  bool WaitUntilBuiltAhead() {
    for (int i = 0; i < 6000 && processor_->BuildingAhead(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !processor_->BuildingAhead();
  }
  ~Worker() {
    processor_->Terminate();
    processor_->WaitFor();
  }

  // Sends the requests and waits (generously) for their answers; false when
  // one is not served.
  bool Answer(const std::vector<std::string>& requests) {
    std::uint32_t expected = 0;
    std::uint32_t served = 0;
    {
      std::lock_guard<std::mutex> guard(gLock);
      expected = gAnswers + static_cast<std::uint32_t>(requests.size());
      served = gServed + static_cast<std::uint32_t>(requests.size());
    }
    for (const std::string& request : requests) {
      if (!processor_->AddVoiceTask(1, request.data(), static_cast<std::uint32_t>(request.size()))) return false;
    }
    std::unique_lock<std::mutex> lock(gLock);
    gArrived.wait_for(lock, std::chrono::seconds(60), [&] { return gAnswers >= expected; });
    return gAnswers == expected && gServed == served;
  }

 private:
  std::atomic<tAnswerCallback> callback_{&OnAnswer};
  std::atomic<std::uint32_t> context_{0};
  std::unique_ptr<tTextFileVoiceProcessor> processor_;
};

TEST(RetainedMemoryTest, AfterARequestAtTheBudgetTheWorkerKeepsWithinOneMiBOfBefore) {
  if (!kCanMeasure) GTEST_SKIP() << "no allocator figures here (glibc 2.33 or later, no sanitizer)";
  testing::TempDir dir("kestrova-retained");
  // The demo, and a section that speaks one parameter as text and through
  // the value macros, so that every buffer on the way sees it.
  dir.Write(kScenarioFileName, DemoScenario() +
                                   "\n[Budget.1]\n0=%P\n1=1500,%P,1501\n"
                                   "2=NUMBER(AMOUNT,%P),CURRENCY(AMOUNT,USD,%P),DATE(ORD,MMDD,%P)\n"
                                   "3=IF(NOT(EMPTY(%P)),%P,1500)\n");
  Worker worker(dir);
  const std::vector<std::string> ordinary = OrdinaryRequests();
  // The worker's usual buffers and the engine's tables for both languages
  // are in place after a few rounds.
  for (int round = 0; round < 20; ++round) ASSERT_TRUE(worker.Answer(ordinary));
  // So are the other languages' tables, which the idle worker builds ahead.
  ASSERT_TRUE(worker.WaitUntilBuiltAhead());
  const std::size_t before = HeapInUse();

  {
    // A parameter of 2 MiB (more than one identifier may compose), and one
    // just under 1 MiB that eight identifiers speak up to the request's
    // budget. Gone again before the heap is measured.
    const std::string head = "\r\nVoiceLanguage=1\r\nVoiceSection=Budget\r\nVoiceIdents=0,1,2,3,0,1,3,0,1,3";
    const std::vector<std::string> atBudget = {
        "ScnRequestID=9" + head + "\r\nVoiceParams=P=" + std::string(2u << 20, '7'),
        "ScnRequestID=10" + head + "\r\nVoiceParams=P=" + std::string((1u << 20) - 1000, '7')};
    ASSERT_TRUE(worker.Answer(atBudget));
  }
  {
    std::lock_guard<std::mutex> guard(gLock);
    // The requests did reach the bounds: an answer holds megabytes, and the
    // worker says where it cut.
    ASSERT_GT(gLargestAnswer, std::size_t{1} << 20);
  }
  EXPECT_EQ(testlog::Count("ScnRequestID=10: the answer reached the bound of 4 MiB of composition; the rest of it is "
                           "empty"),
            1);
  for (int round = 0; round < 5; ++round) ASSERT_TRUE(worker.Answer(ordinary));
  const std::size_t after = HeapInUse();
  const long long growth = static_cast<long long>(after) - static_cast<long long>(before);
  std::cout << "heap in use before " << before << " bytes, after " << after << " (" << growth << ")\n";
  EXPECT_LT(growth, 1 << 20);
}

}  // namespace
}  // namespace kestrova

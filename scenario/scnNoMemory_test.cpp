// The engine when memory runs out half-way through a request: this program
// replaces operator new with one that can fail the Nth allocation made
// while it counts. For every N up to the number of allocations that a
// script of requests makes on a freshly loaded engine, the Nth fails; the
// request it hits either raises (the plug-in logs that and gives no
// answer), or is refused by its language with the reason noted for the
// log, or gives its right answer; every
// later request gives its right answer, so that nothing the engine keeps is
// left half-made.
#include "scnEngineTesting.h"
#include "scnVoices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "scnError.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::size_t> gCount{0};
std::atomic<std::size_t> gFailAt{0};  // 0: none fails

}  // namespace

// ThreadSanitizer's runtime defines operator new itself, and a second
// definition does not link; there the test is skipped (AddressSanitizer
// lets a program replace it).
#if defined(__SANITIZE_THREAD__)
#define KESTROVA_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROVA_OWN_NEW 0
#endif
#endif
#ifndef KESTROVA_OWN_NEW
#define KESTROVA_OWN_NEW 1
#endif

#if KESTROVA_OWN_NEW
void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) {
    const std::size_t n = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == gFailAt.load(std::memory_order_relaxed)) throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace kestrova {
namespace {

// Counts (and may fail) the allocations made during its lifetime.
class tCountedAllocations {
 public:
  explicit tCountedAllocations(std::size_t failAt) {
    gCount = 0;
    gFailAt = failAt;
    gCounting = true;
  }
  ~tCountedAllocations() {
    gCounting = false;
    gFailAt = 0;
  }
  tCountedAllocations(const tCountedAllocations&) = delete;
  tCountedAllocations& operator=(const tCountedAllocations&) = delete;
  static std::size_t Count() { return gCount.load(); }
};

struct tRequest {
  std::int32_t language;
  const char* section;
  std::vector<std::int32_t> idents;
  tItems params;
};

// Every kind of macro, a @macro, a Key line and NUMBER's groups, in two
// languages; the third request meets tables the first two built.
const std::vector<tRequest>& Script() {
  static const std::vector<tRequest> script = {
      {1,
       "Events",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {"Name=Ann", "Amount=21.05", "Balance=1234.50", "BalanceUsd=13.70", "Stamp=45292.5", "Date=17.04.2024",
        "Time=10:30", "Seconds=3661", "Phone=+74951234567", "Order=2000005"}},
      {2,
       "Events",
       {0, 1, 2, 3, 5, 7, 10},
       {"Amount=1021.21", "Balance=-22.04", "Stamp=45000.75", "Seconds=86399", "Order=1234567", "Name=Ann"}},
      {1, "Greetings", {0}, {"DayPart=Night"}},
      {1, "Long", {0, 1}, {"Part=AVeryLongPartOfTheKeyName", "Kind=AndTheSecondPartOfIt", "N=2000000"}},
      {1, "Events", {1, 2, 10}, {"Amount=1000001.99", "Balance=3.5", "BalanceUsd=1", "Order=999999999"}},
  };
  return script;
}

// The answer of a request as the plug-in composes it; "refused" when the
// language cannot be selected.
std::string Answer(tTestVoiceHolder& engine, const tRequest& request) {
  if (engine.SelectLanguage(request.language) != kScnResultOk) return "refused";
  engine.SetRequestBounds(std::size_t{4} << 20);
  const tNameValueList params(request.params);
  std::string out;
  for (const std::int32_t ident : request.idents) {
    if (!out.empty()) out += ',';
    engine.AppendIdentMessage(request.section, params, ident, out);
  }
  return out;
}

// The demo scenario, and a table whose key parts are too long to be kept
// within a string's own bytes.
class NoMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream demo(KESTROVA_SOURCE_DIR "/examples/Common Scenario.snr", std::ios::binary);
    std::ostringstream text;
    text << demo.rdbuf();
    ASSERT_FALSE(text.str().empty());
    text << "\r\n[Long.1]\r\nBase=$10\r\nKey=%Part,%Kind\r\n"
            "AVeryLongPartOfTheKeyName.AndTheSecondPartOfIt.0=1,NUMBER(AMOUNT,%N),@Bye\r\n"
            "AVeryLongPartOfTheKeyName.AndTheSecondPartOfIt.1=2,DURATION(%N)\r\n";
    dir_.Write("Test.snr", text.str());
  }
  void Load(tTestVoiceHolder& engine) const { ASSERT_TRUE(engine.LoadScenario(dir_.Path(), "Test").Loaded()); }

  testing::TempDir dir_;
};

TEST_F(NoMemoryTest, EveryFailedAllocationOfARequestLeavesTheEngineWhole) {
#if !KESTROVA_OWN_NEW
  GTEST_SKIP() << "ThreadSanitizer's allocator cannot be replaced";
#endif
  std::vector<std::string> expected;
  std::size_t allocations = 0;
  {
    tTestVoiceHolder engine;
    Load(engine);
    const tCountedAllocations counted(0);
    for (const tRequest& request : Script()) expected.push_back(Answer(engine, request));
    allocations = tCountedAllocations::Count();
  }
  for (const std::string& answer : expected) ASSERT_FALSE(answer.empty() || answer == "refused");
  ASSERT_GT(allocations, 10u);
  RecordProperty("allocations", static_cast<int>(allocations));

  std::size_t refusals = 0;  // failures that met a language's tables being built
  for (std::size_t failAt = 1; failAt <= allocations; ++failAt) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " of " + std::to_string(allocations) + " failed");
    tTestVoiceHolder engine;
    Load(engine);
    bool refused = false;
    {
      const tCountedAllocations counted(failAt);
      for (std::size_t i = 0; i < Script().size(); ++i) {
        try {
          const std::string answer = Answer(engine, Script()[i]);
          // Either its own answer or a refusal, never a wrong answer.
          if (answer != "refused") {
            EXPECT_EQ(answer, expected[i]) << "request " << i;
          } else {
            refused = true;
          }
        } catch (const std::bad_alloc&) {
          // The plug-in logs it; that request gets no answer.
        }
      }
    }
    // A refusal comes with the reason for the host's log.
    const std::vector<std::string> notices = engine.TakeNotices();
    if (refused) {
      ++refusals;
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].substr(0, 22), "the tables of language");
      EXPECT_EQ(notices[0].substr(notices[0].size() - 14), "std::bad_alloc");
    } else {
      EXPECT_TRUE(notices.empty());
    }
    // Everything after the failure is answered as by an engine that never
    // failed, once with what the engine kept and once more.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < Script().size(); ++i) {
        ASSERT_EQ(Answer(engine, Script()[i]), expected[i]) << "request " << i << ", round " << round;
      }
    }
  }
  EXPECT_GT(refusals, 0u);
}

}  // namespace
}  // namespace kestrova

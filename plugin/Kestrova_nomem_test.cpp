// Command_Plugin when memory runs out: the exports are linked into this
// program with a recording log and an operator new that fails for one
// chosen size, so the copy of a request of that size cannot be made.
#include "Kestrova.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "RecordingLog.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTROVA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTROVA_SANITIZED 1
#endif

namespace {
[[maybe_unused]] std::atomic<std::size_t> gFailingSize{0};
}  // namespace

// Sanitizers bring their own allocator; there the test is skipped.
#if !defined(KESTROVA_SANITIZED)
void* operator new(std::size_t size) {
  if (size != 0 && size == gFailingSize.load()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

TEST(CommandPluginTest, AFailedCopyIsRefusedWithTwoAndLogged) {
#if defined(KESTROVA_SANITIZED)
  GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
#else
  const char* name = nullptr;
  Init_Plugin(&name, nullptr, 0);
  kestrova::testlog::Clear();

  const std::string request = "ScnRequestID=1\r\n" + std::string(123457 - 16, 'x');
  gFailingSize = request.size();
  const std::int32_t result = Command_Plugin(1, request.data(), static_cast<std::uint32_t>(request.size()));
  gFailingSize = 0;
  // 0 would promise an answer that never comes.
  EXPECT_EQ(result, 2);
  EXPECT_EQ(kestrova::testlog::Count("Voice Plugin Main - Exception: std::bad_alloc"), 1);

  // The next request is queued as usual.
  EXPECT_EQ(Command_Plugin(2, request.data(), static_cast<std::uint32_t>(request.size())), 0);
  Finalize_Plugin();
  EXPECT_EQ(Command_Plugin(3, request.data(), static_cast<std::uint32_t>(request.size())), 1);
#endif
}

}  // namespace

// The one guard of every place where the plug-in meets code that is not its
// own or hands control back to it: the four exports, the worker's passes,
// the calls into a log-client library, a thread's entry and last act. What
// the guarded code raises goes to a handler that turns it into what that
// place answers (a status, a log line, nothing); it never goes further.
// Only the unwinding of a thread that ends itself passes on, as it must
// (os::ThreadExitUnwind). Any thread.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "os.h"

namespace kestrova::os {

// Runs `body`. When it raises, `onFailure(std::current_exception())` runs
// instead and its result is the result; it must not raise itself (checked
// when compiled), so nothing leaves but a thread's end.
template <typename Body, typename OnFailure>
auto Guarded(Body&& body, OnFailure&& onFailure) -> decltype(std::forward<Body>(body)()) {
  static_assert(std::is_nothrow_invocable_v<OnFailure, std::exception_ptr>, "a guard's failure handler must not raise");
  try {
    return std::forward<Body>(body)();
  } catch (const ThreadExitUnwind&) {
    throw;
  } catch (...) {
    return std::forward<OnFailure>(onFailure)(std::current_exception());
  }
}

// Runs `body`; what it raises is dropped. For the places where a failure
// has nothing left to tell: a log line that could not be written, a
// library's own shutdown.
template <typename Body>
void GuardedQuietly(Body&& body) {
  Guarded(std::forward<Body>(body), [](std::exception_ptr) noexcept {});
}

// The message of a failure (what() of a std::exception), or `unknown` for
// anything else. May raise std::bad_alloc while copying the message.
inline std::string FailureText(const std::exception_ptr& failure, const char* unknown) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return unknown;
  }
}

}  // namespace kestrova::os

// The error that the scenario engine raises when a scenario file exists but
// cannot be read. Caught and logged at the operation's boundary. Any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrova {

class tScnError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kestrova

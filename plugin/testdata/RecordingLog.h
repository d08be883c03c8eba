// A log facade for tests: LogMessage records its lines in memory instead of
// writing files, so tests can check the exact lines the plug-in writes.
// Any thread.
#pragma once

#include <string>
#include <vector>

namespace kestrova::testlog {

std::vector<std::string> Lines();
// How many recorded lines are exactly `line`, or start with it when
// `prefix` is true.
int Count(const std::string& line, bool prefix = false);
void Clear();

}  // namespace kestrova::testlog

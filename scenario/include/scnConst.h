// Constants of the scenario engine. Any thread.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

namespace kestrova {

// What a scenario load came to. A file that is not there, cannot be read or
// does not parse is data, not a fault: it is a status, and `failure` says
// why in the reading's own words (for kUnreadable). Memory running out
// while loading is a fault and raises.
enum class tLoadStatus {
  kLoaded,          // the file is loaded and the current language's tables are built
  kMissing,         // no such file: nothing is loaded
  kUnreadable,      // the file exists but could not be read whole, or the load was stopped
  kTablesNotBuilt,  // loaded, but the current language's tables could not be built
};
struct tLoadResult {
  tLoadStatus status = tLoadStatus::kMissing;
  std::string failure;
  bool Loaded() const { return status == tLoadStatus::kLoaded; }
};

// Codes stored in the optional error-code place of SelectLanguage and
// BuildSectionTables.
inline constexpr std::int32_t kScnCodeOk = 0;
inline constexpr std::int32_t kScnCodeBuildFailed = 1;
inline constexpr std::int32_t kScnCodeNoFile = 0x5000001;
inline constexpr std::int32_t kScnCodeNoLanguage = 0x5000002;

// Results of SelectLanguage and BuildSectionTables.
inline constexpr std::int32_t kScnResultOk = 0;
inline constexpr std::int32_t kScnResultFailed = 1;
inline constexpr std::int32_t kScnResultError = 3;

// The extension that LoadScenario gives a file name without one. (The file
// and the section that the plug-in uses are the plug-in's: uPlugInConst.h.)
inline constexpr const char kDefaultScenarioExt[] = ".snr";

// The largest scenario file that is read; a larger one is refused like a
// file that cannot be read, so that memory stays in proportion.
inline constexpr std::uint64_t kMaxScenarioFileSize = std::uint64_t{32} << 20;

// Bounds of phrase expansion. Beyond the nesting limit a piece is empty;
// once one identifier's composed text passes the size limit, expansion stops
// and the text composed so far is the result.
inline constexpr int kMaxExpansionDepth = 64;
inline constexpr std::size_t kMaxComposedSize = 1024 * 1024;

}  // namespace kestrova

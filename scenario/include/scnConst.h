// Constants of the scenario engine. Any thread.
#pragma once

#include <cstdint>
#include <cstddef>

namespace kestrova {

// Codes stored in the optional error-code place of LoadScenario,
// SelectLanguage and BuildSectionTables.
inline constexpr std::int32_t kScnCodeOk = 0;
inline constexpr std::int32_t kScnCodeBuildFailed = 1;
inline constexpr std::int32_t kScnCodeNoFile = 0x5000001;
inline constexpr std::int32_t kScnCodeNoLanguage = 0x5000002;

// Results of LoadScenario, SelectLanguage and BuildSectionTables.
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

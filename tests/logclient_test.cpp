// Faults of the log-client library: missing, taking every line, refusing
// every line, failing to start, lacking an entry, slow, raising failures. The plug-in answers
// every request the same whatever the client does, and its lines go to the
// client or to the hourly files as the client's answers say.
//
// A library that the process has loaded once may stay loaded after it is
// unloaded (on Linux, any library holding a unique symbol does), and the
// next load by the same path gets it again. So each program of this source
// tries one client library only, chosen by KESTROVA_LOG_CLIENT_VARIANT, in a
// directory of its own: the client sits beside the host program.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "PluginHarness.h"
#include "support/LogClientInstalled.h"

namespace {

using namespace kestrova::testing;
namespace os = kestrova::os;

enum class Client { kNone = 0, kComplete = 1, kWithoutFinalize = 2, kSlow = 3 };
constexpr Client kVariant = static_cast<Client>(KESTROVA_LOG_CLIENT_VARIANT);

struct ClientCase {
  const char* name;
  Client client;
  const char* settings;   // after "record=<path>"
  bool clientTakesLines;  // lines reach the client's record
  bool filesTakeLines;    // lines reach the hourly files
};

const ClientCase kCases[] = {
    {"missing", Client::kNone, ";accept=1", false, true},
    {"taking every line", Client::kComplete, ";accept=1", true, false},
    {"refusing every line", Client::kComplete, ";accept=0", true, true},
    {"failing to start", Client::kComplete, ";init=0;accept=1", true, false},
    {"without DLL_Finalize", Client::kWithoutFinalize, ";accept=1", false, true},
    {"slow, taking", Client::kSlow, ";delay=150;accept=1", true, false},
    {"slow, refusing", Client::kSlow, ";delay=150;accept=0", true, true},
#if !defined(_WIN32)
    // Its failures reach the plug-in only where both share one C++ runtime.
    // A line whose forwarding raises is taken as refused and goes to the
    // files; closing the log swallows what DLL_Finalize raises; a client
    // whose start raises is let go, and every line goes to the files.
    {"raising from every line and from its end", Client::kComplete, ";accept=1;throw=message,finalize", true, true},
    {"raising from its start", Client::kComplete, ";accept=1;throw=init", false, true},
#endif
};

std::vector<ClientCase> CasesOfThisProgram() {
  std::vector<ClientCase> cases;
  for (const ClientCase& c : kCases) {
    if (c.client == kVariant) cases.push_back(c);
  }
  return cases;
}

std::string ClientFile() {
  switch (kVariant) {
    case Client::kComplete:
      return KESTROVA_LOG_CLIENT_FILE;
    case Client::kWithoutFinalize:
      return KESTROVA_PARTIAL_LOG_CLIENT_FILE;
    case Client::kSlow:
      return KESTROVA_SLOW_LOG_CLIENT_FILE;
    case Client::kNone:
      break;
  }
  return {};
}

class LogClientTest : public ::testing::TestWithParam<ClientCase> {};

TEST_P(LogClientTest, ThePlugInAnswersWhateverTheLogClientDoes) {
  const ClientCase& c = GetParam();
  std::random_device random;
  const fs::path record = fs::temp_directory_path() / ("kestrova-record-" + std::to_string(random()) + ".txt");
  const std::string started = "Voice processor: STARTED";
  const std::string reloaded = "Voice parameters reloaded!!!";
  const LogCounts log({started, reloaded});
  {
    const LogClientInstalled installed(std::string("record=") + record.string() + c.settings, ClientFile(),
                                       KESTROVA_LOG_CLIENT_FILE);
    PluginCopy plugin(&kScenarioA);
    plugin.Start(&RecordCallback);
    Asker asker(plugin);
    asker.ExpectAnswers(kAnswersA, c.name);
    plugin.WriteScenario(kScenarioB);
    plugin.Touch();  // a reload, which logs while requests come
    asker.ExpectAnswers(kAnswersB, c.name);
    FinalizeWithin(plugin);
  }
  const std::string lines = ReadFileText(record);
  std::error_code ec;
  fs::remove(record, ec);

  for (const std::string& message : {started, reloaded}) {
    const bool inRecord = lines.find("\t" + message + "\n") != std::string::npos;
    EXPECT_EQ(inRecord, c.clientTakesLines) << message;
    EXPECT_EQ(log.Added(message) >= 1, c.filesTakeLines) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, LogClientTest, ::testing::ValuesIn(CasesOfThisProgram()),
                         [](const ::testing::TestParamInfo<ClientCase>& param) {
                           std::string name;
                           for (const char ch : std::string(param.param.name)) {
                             if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) name += ch;
                           }
                           return name;
                         });

}  // namespace

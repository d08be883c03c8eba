// A host that runs its threads the way some Windows host runtimes do:
// invalid operation, division by zero and overflow raise an exception, and
// the x87 unit rounds to 64 bits. Its threads load the library, call the
// exports and send every macro values chosen to overflow, underflow, fail
// to read or land on a boundary; its callback leaves the same settings on
// the worker thread. Nothing may trap, every call must leave the host's
// thread exactly as it was (settings and exception flags), and every answer
// must equal the answer a calm host gets.
//
// The answers are also written to hostile-answers.txt beside this program,
// so that the test command can compare the Linux, x86_64 and i686 builds
// byte for byte.
//
// Threads: the test's thread and two sending threads act as the host; the
// callback runs on the library's worker.
#include "PluginHarness.h"
#include "support/LogClientInstalled.h"
#include "os_testing.h"

#include <atomic>
#include <map>
#include <random>

namespace kestrova::testing {
namespace {

// Values that overflow a double or a 32-bit integer, underflow to zero, are
// no number at all, or sit on the boundary of a day count or an amount.
const char* const kHostileValues[] = {
    "1e400",
    "-1e400",
    "1e-400",
    "-1e-400",
    "nan",
    "NaN",
    "-nan",
    "inf",
    "-inf",
    "Infinity",
    "65535",
    "-65535",
    "$FFFF",
    "0xffff",
    "4294967296",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "2147483648.5",
    "-2147483648.5",
    "2147483647.99",
    "1e308",
    "-1e308",
    "1.7976931348623157e308",
    "4.9e-324",
    "2.2250738585072014e-308",
    // the last day count DATE speaks, the first after it, and the first days
    "2958465.99999999",
    "2958466",
    "-693593",
    "-693594",
    "106751991167",
    "-106751991168",
    "1e15",
    "99999999999999999999",
    // one decimal in the short form and in a form read digit by digit
    "0.137818388",
    "0.13781838800000000000",
    ".5e-3",
    "-0",
    "1e",
    "",
};

// The demo's events take these parameters; every one gets the value.
const char* const kDemoParameters[] = {"Name", "Amount", "Balance", "BalanceUsd", "Stamp",
                                       "Date", "Time",   "Seconds", "Phone",      "Order"};

// Every macro with the value in each place where it is read as a number,
// a date, a count or a truth value; "Hostile" with the demo's number,
// currency and time tables.
std::string HostileSection(const char* suffix, const char* base) {
  std::string s = std::string("[Hostile.") + suffix + "]\r\nBase=" + base + "\r\n";
  const char* const lines[] = {
      "NUMBER(AMOUNT,%V)",
      "NUMBER(ORD,%V)",
      "CURRENCY(AMOUNT,USD,%V)",
      "CURRENCY(AMOUNT,RUB,%V)",
      "DATE(ORD,DDMMYYYY,%V)",
      "DATE(AMOUNT,HHNNSS,%V)",
      "DATE(ORD,DDMM,%V,,T)",
      "DURATION(%V)",
      "PHONE(%V)",
      "INRANGE(%V,0.0,5000.0)",
      "INRANGE(0.0,%V,%V)",
      "INRANGE(%V,%V,%V)",
      "NEGATIVE(%V)",
      "IFELSE(INRANGE(%V,-1.0,1.0),1,ELSE,2)",
      "IF(NOT(EMPTY(%V)),3)",
      "ASIS(%V)",
      "OR(NEGATIVE(%V),INRANGE(%V,1e300,1e400))",
      "AND(INRANGE(%V,-1e400,1e400),NOT(NEGATIVE(%V)))",
      // true only when both texts read to the same double
      "INRANGE(%V,0.137818388,0.137818388)",
  };
  int ident = 0;
  for (const char* line : lines) s += std::to_string(ident++) + "=" + line + "\r\n";
  return s;
}

std::string Scenario() {
  return ReadFileText(fs::path(KESTROVA_SOURCE_DIR) / "examples" / "Common Scenario.snr") + "\r\n" +
         HostileSection("1", "$1000") + HostileSection("2", "$3000");
}

// Per value and language: the demo's events with every parameter set to
// the value, and the hostile section with V set to it.
std::vector<std::string> Requests() {
  std::vector<std::string> requests;
  int id = 1;
  for (const char* value : kHostileValues) {
    for (const char* language : {"1", "2"}) {
      std::string params;
      for (const char* name : kDemoParameters) params += std::string(params.empty() ? "" : ",") + name + "=" + value;
      requests.push_back("ScnRequestID=" + std::to_string(id++) + "\r\nVoiceLanguage=" + language +
                         "\r\nVoiceIdents=0-\r\nVoiceParams=" + params);
      requests.push_back("ScnRequestID=" + std::to_string(id++) + "\r\nVoiceSection=Hostile\r\nVoiceLanguage=" +
                         language + "\r\nVoiceIdents=0-\r\nVoiceParams=V=" + value);
    }
  }
  return requests;
}

// ------------------------------------------------------------------ the host's side

// Settings and flags of a thread that has just been made hostile.
os::FloatEnvironmentState HostileState() {
  os::FloatEnvironmentState state;
  std::thread([&state] {
    os::UseHostileFloatEnvironment();
    state = os::CurrentFloatEnvironment();
    os::UseOwnFloatEnvironment();
  }).join();
  return state;
}

// The library's own settings, as its worker must have them.
os::FloatEnvironmentState OwnState() {
  os::FloatEnvironmentState state;
  std::thread([&state] {
    os::UseOwnFloatEnvironment();
    state = os::CurrentFloatEnvironment();
  }).join();
  return state;
}

// Calls into the library from a hostile host thread: flags cleared before,
// and afterwards settings and flags exactly as they were. `what` names the
// call in a failure.
template <typename Call>
void HostCall(const char* what, Call call) {
  os::UseHostileFloatEnvironment();
  const os::FloatEnvironmentState before = os::CurrentFloatEnvironment();
  call();
  const os::FloatEnvironmentState after = os::CurrentFloatEnvironment();
  EXPECT_EQ(after, before) << what << " changed the host thread's floating-point state: x87 control " << std::hex
                           << before.x87Control << " -> " << after.x87Control << ", x87 flags " << before.x87Flags
                           << " -> " << after.x87Flags << ", SSE control " << before.sseControl << " -> "
                           << after.sseControl << ", SSE flags " << before.sseFlags << " -> " << after.sseFlags;
}

// What the callback sees and does. One per test program.
struct Answers {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::uint32_t, std::string> byTag;
  std::size_t duplicates = 0;
  bool hostile = false;                 // the callback leaves hostile settings behind
  os::FloatEnvironmentState own;        // settings the worker must compute in
  std::atomic<int> foreignSettings{0};  // answers composed in other settings

  void Reset(bool hostileCallback) {
    std::lock_guard<std::mutex> guard(lock);
    byTag.clear();
    duplicates = 0;
    hostile = hostileCallback;
    foreignSettings = 0;
  }
};

Answers& TheAnswers() {
  static Answers answers;
  return answers;
}

void KESTROVA_STDCALL HostileCallback(std::uint32_t tag, const char*, const char* text, std::int32_t length,
                                      std::uint32_t) {
  Answers& answers = TheAnswers();
  // The flags are the worker's own business; its settings must be its own.
  const os::FloatEnvironmentState now = os::CurrentFloatEnvironment();
  if (now.x87Control != answers.own.x87Control || now.sseControl != answers.own.sseControl) {
    ++answers.foreignSettings;
  }
  bool hostile = false;
  {
    std::lock_guard<std::mutex> guard(answers.lock);
    if (!answers.byTag.emplace(tag, std::string(text, static_cast<std::size_t>(length))).second) {
      ++answers.duplicates;
    }
    hostile = answers.hostile;
    answers.changed.notify_all();
  }
  if (hostile) os::UseHostileFloatEnvironment();
}

// The built library in a directory of its own with the scenario, loaded
// and unloaded apart from that preparation, so that the host's checks see
// only what the library does.
class HostedLibrary {
 public:
  explicit HostedLibrary(const std::string& scenario) {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("kestrova-hostile-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
    fs::copy_file(KESTROVA_PLUGIN_FILE, dir_ / LibraryName());
    WriteFileText(dir_ / "Common Scenario.snr", scenario);
    WriteFileText(Marker(), "x");
  }
  ~HostedLibrary() {
    Unload();
    std::error_code ec;
    fs::permissions(Marker(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  HostedLibrary(const HostedLibrary&) = delete;
  HostedLibrary& operator=(const HostedLibrary&) = delete;

  // Loads the library; a hostile host checks what the loading does to its
  // thread (and nothing of the test's own preparation).
  bool Load(bool hostile) {
    const std::string path = (dir_ / LibraryName()).string();
    const auto load = [&] {
      library_ = os::LibraryHandle::Open(path);
      init = reinterpret_cast<tInitPlugin>(library_.Symbol("Init_Plugin"));
      getName = reinterpret_cast<tGetNamePlugin>(library_.Symbol("GetName_Plugin"));
      finalize = reinterpret_cast<tFinalizePlugin>(library_.Symbol("Finalize_Plugin"));
      command = reinterpret_cast<tCommandPlugin>(library_.Symbol("Command_Plugin"));
    };
    if (hostile) {
      HostCall("loading the library", load);
    } else {
      load();
    }
    return init != nullptr && getName != nullptr && finalize != nullptr && command != nullptr;
  }
  void Unload() {
    if (finalize != nullptr) finalize();  // harmless when finalised already
    init = nullptr;
    getName = nullptr;
    finalize = nullptr;
    command = nullptr;
    library_.Close();
  }

  // An attribute change in the library's directory: the idle worker reloads.
  void Touch() {
    readOnly_ = !readOnly_;
    fs::permissions(Marker(), fs::perms::owner_write, readOnly_ ? fs::perm_options::remove : fs::perm_options::add);
  }

  std::int32_t Send(std::uint32_t tag, std::string_view request) const {
    return command(tag, request.data(), static_cast<std::uint32_t>(request.size()));
  }

  tInitPlugin init = nullptr;
  tGetNamePlugin getName = nullptr;
  tFinalizePlugin finalize = nullptr;
  tCommandPlugin command = nullptr;

 private:
  fs::path Marker() const { return dir_ / "marker.txt"; }

  fs::path dir_;
  bool readOnly_ = false;
  os::LibraryHandle library_;
};

// Sends every request from two host threads (tags 1, 2, ...), each
// checking its thread after every call, and gives the answers in request
// order once all have come.
std::vector<std::string> AskAll(const HostedLibrary& plugin, const std::vector<std::string>& requests, bool hostile) {
  Answers& answers = TheAnswers();
  answers.Reset(hostile);
  const auto send = [&](std::size_t first) {
    const os::FloatEnvironmentScope thread;  // gives the thread back calm
    for (std::size_t i = first; i < requests.size(); i += 2) {
      std::int32_t status = -1;
      const auto call = [&] { status = plugin.Send(static_cast<std::uint32_t>(i + 1), requests[i]); };
      if (hostile) {
        HostCall("Command_Plugin", call);
      } else {
        call();
      }
      EXPECT_EQ(status, 0) << requests[i];
    }
  };
  std::thread one(send, 0);
  std::thread two(send, 1);
  one.join();
  two.join();

  std::unique_lock<std::mutex> guard(answers.lock);
  answers.changed.wait_for(guard, kPatience, [&] { return answers.byTag.size() >= requests.size(); });
  EXPECT_EQ(answers.byTag.size(), requests.size()) << "answers missing";
  EXPECT_EQ(answers.duplicates, 0u);
  EXPECT_EQ(answers.foreignSettings.load(), 0) << "the worker composed in settings not its own";
  std::vector<std::string> ordered;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto found = answers.byTag.find(static_cast<std::uint32_t>(i + 1));
    ordered.push_back(found == answers.byTag.end() ? "(no answer)" : found->second);
  }
  return ordered;
}

void ExpectSameAnswers(const std::vector<std::string>& calm, const std::vector<std::string>& hostile,
                       const std::vector<std::string>& requests, const char* stage) {
  ASSERT_EQ(hostile.size(), calm.size());
  for (std::size_t i = 0; i < calm.size(); ++i) {
    EXPECT_EQ(hostile[i], calm[i]) << stage << ": " << requests[i];
  }
}

void WriteAnswers(const std::vector<std::string>& requests, const std::vector<std::string>& answers) {
  std::string text;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::string request = requests[i];
    for (std::size_t at = request.find("\r\n"); at != std::string::npos; at = request.find("\r\n", at)) {
      request.replace(at, 2, " | ");
    }
    std::string answer = answers[i];
    for (std::size_t at = answer.find('\r'); at != std::string::npos; at = answer.find('\r', at)) answer.erase(at, 1);
    text += "> " + request + "\n" + answer + "\n\n";
  }
  WriteFileText(fs::path(ProgramDir()) / "hostile-answers.txt", text);
}

// Waits until the worker has logged one more reload than `before`.
bool WaitForReload(int before) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (LogCount("Voice parameters reloaded!!!") > before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(HostileHost, EveryMacroAnswersAsForACalmHostAndTheHostKeepsItsSettings) {
  const os::FloatEnvironmentScope testThread;  // this thread is calm again at the end
  TheAnswers().own = OwnState();
  ASSERT_NE(HostileState(), TheAnswers().own);
  const std::string scenario = Scenario();
  const std::vector<std::string> requests = Requests();
  std::random_device random;
  const fs::path record = fs::temp_directory_path() / ("kestrova-hostile-log-" + std::to_string(random()) + ".txt");
  // The log-client stand-in refuses every line, so that the lines reach the
  // hourly files as well: the library computes each line's time for the
  // client (in floating point, on whichever thread logs) and then writes
  // the line.
  const LogClientInstalled client("record=" + record.string() + ";accept=0", KESTROVA_LOG_CLIENT_FILE,
                                  KESTROVA_LOG_CLIENT_FILE);

  // A calm host: the answers to compare with.
  std::vector<std::string> calm;
  {
    HostedLibrary plugin(scenario);
    ASSERT_TRUE(plugin.Load(false));
    const char* name = nullptr;
    plugin.init(&name, &HostileCallback, 0);
    calm = AskAll(plugin, requests, false);
    plugin.finalize();
  }
  for (const auto& answer : calm) ASSERT_NE(answer.find("VoiceStatus=0"), std::string::npos) << answer;

  // The hostile host: load, start, ask, reload the scenario, ask, stop,
  // start again, ask, stop, unload; then all of it once more.
  std::vector<std::string> first;
  HostedLibrary plugin(scenario);
  for (int load = 0; load < 2; ++load) {
    ASSERT_TRUE(plugin.Load(true));
    const char* name = nullptr;
    HostCall("GetName_Plugin", [&] { plugin.getName(&name); });
    HostCall("Init_Plugin", [&] { plugin.init(&name, &HostileCallback, 7); });
    const std::vector<std::string> answers = AskAll(plugin, requests, true);
    ExpectSameAnswers(calm, answers, requests, "first start");
    if (load == 0) first = answers;

    const int reloads = LogCount("Voice parameters reloaded!!!");
    plugin.Touch();
    EXPECT_TRUE(WaitForReload(reloads)) << "no reload after an attribute change";
    ExpectSameAnswers(calm, AskAll(plugin, requests, true), requests, "after a reload");

    HostCall("Finalize_Plugin", [&] { plugin.finalize(); });
    HostCall("Init_Plugin again", [&] { plugin.init(&name, &HostileCallback, 8); });
    ExpectSameAnswers(calm, AskAll(plugin, requests, true), requests, "started again");
    HostCall("Finalize_Plugin", [&] { plugin.finalize(); });
    HostCall("unloading the library", [&] { plugin.Unload(); });
  }
  // The log client was called, from Init_Plugin on the host's thread too.
  const std::string lines = ReadFileText(record);
  std::error_code ec;
  fs::remove(record, ec);
  EXPECT_NE(lines.find("\tInitialize Voice Plugin - OK\n"), std::string::npos) << lines.substr(0, 2000);
  EXPECT_NE(lines.find("\tFinalize Voice Plugin - OK\n"), std::string::npos);
  WriteAnswers(requests, first);
}

}  // namespace
}  // namespace kestrova::testing

// How a host may end with the plug-in still started: its process returns
// from main or calls exit() (on another thread, or inside the answer
// callback) with requests still queued, or it unloads the library, all
// without Finalize_Plugin; and a Finalize_Plugin that comes while a large
// scenario is being loaded. Each ending runs in a child process, this very
// program started as a host (see main below), since an ending that goes
// wrong takes its process with it: the test looks at the child's exit code,
// at what it wrote to standard error (an abort's message or a sanitizer's
// report) and at the log.
//
// Threads: the tests run on the test's thread; a child host drives the
// library from its main thread and, for one ending, a second thread.
#include "PluginHarness.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace kestrova::testing {
namespace {

// ------------------------------------------------------------------ the child host

// The ways a child host ends; the name is its command-line word.
enum class Ending {
  kReturnFromMain,       // main returns, the library still loaded
  kExitOnAnotherThread,  // exit() on a second thread while main queues requests
  kUnloadThenReturn,     // unloads the library, then main returns
  kExitInsideCallback,   // exit() inside the answer callback, on the worker
  kReturnWhileLoading,   // main returns while a large scenario is being loaded
  kFinalizeAfterMain,    // main returns; a global object's destructor calls Finalize_Plugin
};

struct EndingCase {
  const char* name;
  Ending ending;
  int exitCode;        // what the child must end with
  bool largeScenario;  // the child's scenario takes long to load
  bool stopAtExit;     // POSIX: the exit step stops the worker and logs it
};

// The exit code of a child that calls exit() itself.
constexpr int kExitCalled = 3;

const EndingCase kEndings[] = {
    {"return", Ending::kReturnFromMain, 0, false, true},
    {"exit-thread", Ending::kExitOnAnotherThread, kExitCalled, false, true},
    {"unload", Ending::kUnloadThenReturn, 0, false, true},
    {"exit-callback", Ending::kExitInsideCallback, kExitCalled, false, false},
    {"return-loading", Ending::kReturnWhileLoading, 0, true, true},
    {"finalize-after-main", Ending::kFinalizeAfterMain, 0, false, true},
};

// What the child writes to standard error once it has reached its ending.
constexpr char kReachedEnd[] = "host: ending";

// The child's library: deliberately never freed, as a host that keeps it
// to the end does (reachable from here, so no leak checker counts it).
os::LibraryHandle* gChildLibrary = nullptr;
std::atomic<int> gChildAnswers{0};

// A host's global object that finalises the plug-in when static
// destruction reaches it, after main has returned (and, where the
// plug-in's exit step runs, after it: it was built before Init_Plugin).
struct FinalizeAtStaticDestruction {
  tFinalizePlugin finalize = nullptr;
  ~FinalizeAtStaticDestruction() {
    if (finalize != nullptr) finalize();
  }
} gFinalizeAtStaticDestruction;
std::atomic<bool> gChildExitInCallback{false};

void KESTROVA_STDCALL ChildCallback(std::uint32_t, const char*, const char*, std::int32_t, std::uint32_t) {
  const int answers = gChildAnswers.fetch_add(1) + 1;
  if (gChildExitInCallback.load() && answers == 3) {
    std::fputs(kReachedEnd, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    std::exit(kExitCalled);
  }
  // The host's own work on every answer, so that requests stay queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void ReachedEnd() {
  std::fputs(kReachedEnd, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

// Waits (bounded) until the worker has answered `count` requests.
bool WaitForAnswers(int count) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (gChildAnswers.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int RunChildHost(const std::string& endingName, const std::string& libraryPath) {
  const EndingCase* found = nullptr;
  for (const EndingCase& c : kEndings) {
    if (endingName == c.name) found = &c;
  }
  if (found == nullptr) {
    std::fprintf(stderr, "host: no such ending: %s\n", endingName.c_str());
    return 90;
  }
  gChildLibrary = new os::LibraryHandle(os::LibraryHandle::Open(libraryPath));
  if (!gChildLibrary->Loaded()) {
    std::fprintf(stderr, "host: cannot load %s: %s\n", libraryPath.c_str(), gChildLibrary->Error().c_str());
    return 91;
  }
  const auto init = reinterpret_cast<tInitPlugin>(gChildLibrary->Symbol("Init_Plugin"));
  const auto command = reinterpret_cast<tCommandPlugin>(gChildLibrary->Symbol("Command_Plugin"));
  if (init == nullptr || command == nullptr) return 92;
  // A request of its own, not the harness's global text: exit() on another
  // thread destroys that while main still sends.
  static constexpr char kRequest[] = "ScnRequestID=12\r\nVoiceLanguage=1\r\nVoiceIdents=0-";
  const auto send = [command](std::uint32_t tag) {
    return command(tag, kRequest, static_cast<std::uint32_t>(sizeof kRequest - 1));
  };

  gChildExitInCallback = found->ending == Ending::kExitInsideCallback;
  const char* name = nullptr;
  init(&name, &ChildCallback, 7);
  if (found->ending == Ending::kReturnWhileLoading) {
    // The worker is reading the large file now; a request waits behind it.
    static_cast<void>(send(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ReachedEnd();
    return 0;
  }
  // The worker serves, then many requests wait while it answers.
  if (send(1) != 0 || !WaitForAnswers(1)) {
    std::fputs("host: the first request was not answered\n", stderr);
    return 93;
  }
  for (std::uint32_t tag = 2; tag < 300; ++tag) {
    if (send(tag) != 0) return 94;
  }
  switch (found->ending) {
    case Ending::kReturnFromMain:
      ReachedEnd();
      return 0;
    case Ending::kFinalizeAfterMain:
      gFinalizeAtStaticDestruction.finalize =
          reinterpret_cast<tFinalizePlugin>(gChildLibrary->Symbol("Finalize_Plugin"));
      ReachedEnd();
      return 0;
    case Ending::kUnloadThenReturn:
      gChildLibrary->Close();
      ReachedEnd();
      return 0;
    case Ending::kExitOnAnotherThread: {
      // Main goes on queueing requests (refused once the plug-in stops)
      // while the other thread ends the process.
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ReachedEnd();
        std::exit(kExitCalled);
      }).detach();
      for (std::uint32_t tag = 300;; ++tag) {
        static_cast<void>(send(tag));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    case Ending::kExitInsideCallback:
      // The callback ends the process at its third answer.
      std::this_thread::sleep_for(kPatience);
      std::fputs("host: the callback never ended the process\n", stderr);
      return 95;
    case Ending::kReturnWhileLoading:
      break;
  }
  return 96;
}

// ------------------------------------------------------------------ the parent

// What a sanitizer, the C++ runtime or the C library writes when something
// went wrong; none may appear in a child's standard error.
const char* const kTroubleMarks[] = {
    "pure virtual", "Sanitizer",   "runtime error", "terminate called", "Aborted",
    "Segmentation", "double free", "corrupted",     "wine: Unhandled",  "err:",
};

struct ChildRun {
  int exitCode = -1;
  bool signalled = false;
  std::string err;
};

// Runs this program as a child host; a child that does not end within the
// patience fails the test.
ChildRun RunChild(const std::string& ending, const fs::path& library, const fs::path& dir) {
  const fs::path out = dir / "child-out.txt";
  const fs::path err = dir / "child-err.txt";
  std::string command = "\"" + os::ExecutablePath() + "\" --host " + ending + " \"" + library.string() + "\" >\"" +
                        out.string() + "\" 2>\"" + err.string() + "\"";
#if defined(_WIN32)
  // cmd.exe drops the outer pair of quotes of a command line.
  command = "\"" + command + "\"";
#else
  command = "timeout -s KILL " + std::to_string(kPatience.count()) + " " + command;
  if (kSanitized) {
    // The leak check of clang 14's runtime misreads, under glibc 2.36, the
    // dynamic TLS of a thread still alive at exit that has used a loaded
    // library's thread_local (the worker, or the thread that calls exit)
    // and its tracer dies of SIGSEGV. Without TLS scanning the check only
    // grows stricter: what TLS alone kept would count as leaked.
    const char* given = std::getenv("LSAN_OPTIONS");
    command = "LSAN_OPTIONS='" + std::string(given != nullptr ? given : "") + ":use_tls=0' " + command;
  }
#endif
  auto done = std::async(std::launch::async, [command] {
    int status = std::system(command.c_str());
#if defined(_WIN32)
    // A busy Wine now and then cannot start the command processor at all:
    // the child never ran, so it is started again.
    for (int attempt = 1; attempt < 5 && status == -1; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
      status = std::system(command.c_str());
    }
#endif
    return status;
  });
  if (done.wait_for(kPatience + std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the child host (" << ending << ") did not end";
    std::abort();
  }
  const int status = done.get();
  ChildRun run;
#if defined(_WIN32)
  run.exitCode = status;
#else
  // The shell's status; a child ended by a signal (timeout's too) shows as
  // 128 + signal.
  run.exitCode = (status >> 8) & 0xFF;
  run.signalled = (status & 0x7F) != 0 || run.exitCode > 128;
#endif
  run.err = ReadFileText(err);
  return run;
}

class HostEnd : public ::testing::TestWithParam<EndingCase> {};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// A large scenario: one section of many short lines, which takes long to
// parse whatever the machine (and longer under sanitizers and Wine).
std::string LargeScenario(std::size_t bytes) {
  std::string text = "[Languages]\r\n1=English\r\n[Events.1]\r\n0=1\r\n[Filler]\r\n";
  text.reserve(bytes + 16);
  for (std::uint32_t i = 0; text.size() < bytes; ++i) {
    text += 'k';
    text += std::to_string(i % 1000);
    text += "=v\r\n";
  }
  return text;
}

const std::size_t kLargeScenarioBytes = Scaled(24u << 20, 8u << 20, 6u << 20);

// The process ends without Finalize_Plugin, with requests queued: the host
// ends as it meant to, nothing aborts or is reported, and on POSIX the
// worker is stopped at exit and says so in the log.
TEST_P(HostEnd, EndsCleanWithoutFinalize) {
  const EndingCase& c = GetParam();
  const std::string scenario = c.largeScenario ? LargeScenario(kLargeScenarioBytes) : kScenarioA;
  const fs::path dir = fs::temp_directory_path() /
                       ("kestrova-end-" + std::string(c.name) + "-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  const fs::path library = dir / LibraryName();
  fs::copy_file(KESTROVA_PLUGIN_FILE, library);
  WriteFileText(dir / "Common Scenario.snr", scenario);
  const std::string stopped = "Voice Plugin: the process is ending without Finalize_Plugin; the worker has stopped";
  const LogCounts log({stopped, "Voice processor: STOPPED", "Finalize Voice Plugin - OK"});

  const ChildRun run = RunChild(c.name, library, dir);

  EXPECT_FALSE(run.signalled) << run.err;
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(kReachedEnd), std::string::npos) << "the child did not reach its ending:\n" << run.err;
  for (const char* mark : kTroubleMarks) {
    EXPECT_EQ(run.err.find(mark), std::string::npos) << "\"" << mark << "\" in the child's standard error:\n"
                                                     << run.err;
  }
  // Windows ends the worker with the process before the library hears of
  // it; nothing of the plug-in runs then. A Finalize_Plugin after main
  // comes there while the worker still runs (and stops it as always);
  // on POSIX after the exit step, which stopped it already.
  const bool logged = !kWindows && c.stopAtExit;
  const bool finalizedLate = c.ending == Ending::kFinalizeAfterMain;
  EXPECT_EQ(log.Added(stopped), logged ? 1 : 0);
  EXPECT_EQ(log.Added("Voice processor: STOPPED"), logged || finalizedLate ? 1 : 0);
  EXPECT_EQ(log.Added("Finalize Voice Plugin - OK"), kWindows && finalizedLate ? 1 : 0);

  std::error_code ec;
  fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Endings, HostEnd, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p != '\0'; ++p) {
                             if (*p != '-') name += *p;
                           }
                           return name;
                         });

// Finalize_Plugin while the worker is still loading a large scenario: the
// load stops, so Finalize_Plugin returns long before a whole load would
// have taken (measured first on the same file), and the log says why the
// scenario was not loaded.
TEST(FinalizeWhileLoading, StopsTheLoad) {
  const std::string scenario = LargeScenario(kLargeScenarioBytes);
  PluginCopy plugin(&scenario);
  Asker asker(plugin);

  // A whole load: from Init_Plugin to the answer of a request queued at once.
  const auto loadStart = std::chrono::steady_clock::now();
  plugin.Start(&RecordCallback);
  ASSERT_EQ(asker.Ask(kLanguageRequest), Served("12", "$0001"));
  const auto wholeLoad = std::chrono::steady_clock::now() - loadStart;
  FinalizeWithin(plugin);

  const std::string stoppedLine =
      "TextFileVoiceProcessor.Execute - Exception: Loading stopped before the end of the file: the plug-in is "
      "stopping";
  const LogCounts log({stoppedLine, "Voice processor: STOPPED"});
  plugin.Start(&RecordCallback);
  // Past the file's reading, well into its parsing, far from its end: a
  // Finalize_Plugin that waited for the load would take the rest of it.
  std::this_thread::sleep_for(wholeLoad * 2 / 5);
  const auto finalizeStart = std::chrono::steady_clock::now();
  FinalizeWithin(plugin);
  const auto finalizeTook = std::chrono::steady_clock::now() - finalizeStart;

  EXPECT_LT(finalizeTook, wholeLoad * 2 / 5)
      << "Finalize_Plugin took " << std::chrono::duration_cast<std::chrono::milliseconds>(finalizeTook).count()
      << " ms; a whole load " << std::chrono::duration_cast<std::chrono::milliseconds>(wholeLoad).count() << " ms";
  EXPECT_EQ(log.Added(stoppedLine), 1);
  EXPECT_EQ(log.Added("Voice processor: STOPPED"), 1);
}

}  // namespace
}  // namespace kestrova::testing

// A child host when asked (--host ENDING LIBRARY), the tests otherwise.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--host") == 0) {
    return kestrova::testing::RunChildHost(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

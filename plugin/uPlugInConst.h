// Texts and limits of the plug-in boundary: the plug-in's name, the answer
// keys, the error texts that answers carry beside the request's own (those
// and the request's keys and bounds are in uRequestConst.h) and the lines
// that the plug-in writes to its log. The texts are part of the host
// contract and are used byte for byte. Constants only: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uRequestConst.h"

namespace kestrova {

// The name handed to the host; the host may keep the pointer while the
// library stays loaded.
inline constexpr char kPluginName[] = "VoicePlugin";

// Keys of an answer, in the order of its four lines.
inline constexpr char kKeyStatus[] = "VoiceStatus";
inline constexpr char kKeyError[] = "VoiceError";
inline constexpr char kKeyResult[] = "VoiceResult";
// The four answer lines are joined by this; the last one has no line end.
inline constexpr char kAnswerLineEnd[] = "\r\n";

// VoiceStatus values.
inline constexpr std::int32_t kStatusServed = 0;
inline constexpr std::int32_t kStatusRefused = 1;

// Command_Plugin results.
inline constexpr std::int32_t kCommandQueued = 0;
inline constexpr std::int32_t kCommandNotStarted = 1;
inline constexpr std::int32_t kCommandRefused = 2;

// VoiceError texts beside the request's own (uRequestConst.h).
inline constexpr char kErrNoScenario[] = "There is not access to <srn> file!";

// Log lines.
inline constexpr char kLogInitialized[] = "Initialize Voice Plugin - OK";
inline constexpr char kLogFinalized[] = "Finalize Voice Plugin - OK";
inline constexpr char kLogMainException[] = "Voice Plugin Main - Exception: ";
inline constexpr char kLogStarted[] = "Voice processor: STARTED";
inline constexpr char kLogStopped[] = "Voice processor: STOPPED";
inline constexpr char kLogReloaded[] = "Voice parameters reloaded!!!";
inline constexpr char kLogExecuteException[] = "TextFileVoiceProcessor.Execute - Exception: ";
inline constexpr char kLogAnswerException[] = "TextFileVoiceProcessor.DoAnswerMsg - Exception: ";
inline constexpr char kLogProcessException[] = "TextFileVoiceProcessor.ProcessCurrentVoiceTask - Exception: ";
// The message of a failure that carries none of its own.
inline constexpr char kUnknownFailure[] = "unknown failure";

// Lines of this plug-in's own, beside the ones above.
// Finalize_Plugin called on the worker thread, from inside the answer
// callback.
inline constexpr char kLogFinalizeInCallback[] =
    "Finalize Voice Plugin - called from inside the answer callback: the worker stops once the callback returns "
    "and keeps the library loaded until it has left it";
// The worker thread ended inside the answer callback (pthread_exit, thread
// cancellation): requests are refused until Finalize_Plugin.
inline constexpr char kLogWorkerEnded[] =
    "Voice processor: the worker thread was ended inside the answer callback; requests are refused until "
    "Finalize_Plugin";
// The process ended (exit() or a return from main) while the plug-in was
// still started: the worker was stopped and has ended, or it did not end
// within kExitWaitMs (inside the host's callback) and was left running.
inline constexpr char kLogExitWithoutFinalize[] =
    "Voice Plugin: the process is ending without Finalize_Plugin; the worker has stopped";
inline constexpr char kLogExitWorkerLeftRunning[] =
    "Voice Plugin: the process is ending without Finalize_Plugin; the worker did not stop in time and is left "
    "to the end of the process";
// Which scenario file was loaded, or not and why ("missing"; a file that
// cannot be read is logged as the failure of the load).
inline constexpr char kLogScenarioLoaded[] = "Scenario loaded: ";
inline constexpr char kLogScenarioNotLoaded[] = "Scenario not loaded: ";
// A load put off: "Scenario file \"<path>\"" and why, then, when a scenario
// serves meanwhile, that it stays in use.
inline constexpr char kLogScenarioFile[] = "Scenario file \"";
inline constexpr char kLogScenarioBeingWritten[] = "\" is being written: it is loaded once its writer has closed it";
inline constexpr char kLogScenarioHeld[] = "\" is held open by a writer: it is loaded once the writer lets it go";
inline constexpr char kLogPreviousScenarioKept[] = "; the scenario loaded before stays in use";
// A refused request: "Request refused: ScnRequestID=<n>: <error text>;
// request (<size> bytes): <first bytes, made printable>".
inline constexpr char kLogRequestRefused[] = "Request refused: ";
// At most this many bytes of a refused request are logged.
inline constexpr std::size_t kLoggedRequestBytes = 200;

// A failed reload is tried again on every idle pass; its failure is logged
// once, and again at most this often while it goes on failing (ms).
inline constexpr std::int64_t kRepeatedFailureLogMs = 60000;

// The scenario file, looked for in the library's own directory.
inline constexpr char kScenarioFileName[] = "Common Scenario.snr";
// The queue refuses a task while more than this many are waiting, so it
// holds at most one more.
inline constexpr std::size_t kQueueLimit = 10000;
// How long the end of the process without Finalize_Plugin waits for the
// worker to stop, in milliseconds: its task in hand stops at once, a load
// in progress within a few thousand lines; only a host's callback (or log
// client) that does not return keeps it longer.
inline constexpr std::int64_t kExitWaitMs = 2000;
// How long the worker waits for a task before it looks at the directory
// watch, in milliseconds.
inline constexpr unsigned kIdleWaitMs = 50;
// The queue semaphore's maximum count.
inline constexpr long kSemaphoreMaximum = 2147483647L;

}  // namespace kestrova

// The calling contract of the log-client library (Scrivant): its file name,
// its three entries and their calling convention. Shared by the log, which
// loads the library, and by the test client, which implements it. Plain
// declarations; usable from any thread.
#pragma once

#include <cstdint>

// The entries use stdcall where that differs from the C convention (32-bit
// Windows); elsewhere the platform's own C convention.
#if defined(_WIN32) && !defined(_WIN64)
#define KESTROVA_LOGCLIENT_CALL __attribute__((stdcall))
#else
#define KESTROVA_LOGCLIENT_CALL
#endif

namespace kestrova {

// Booleans cross the boundary as one byte, zero for false.
using tLogClientBool = unsigned char;

// "DLL_Initialize": settings text and kLogClientInitNumber; result unused.
using tLogInitProc = tLogClientBool(KESTROVA_LOGCLIENT_CALL*)(const char* settings, std::int32_t number);
// "DLL_Finalize": called once before the library is unloaded.
using tLogFinalizeProc = void(KESTROVA_LOGCLIENT_CALL*)();
// "DLL_MessageToLogServer": true when the library took the line. The time is
// an OLE Automation date in local time, 0 for lines without a time stamp.
// The texts are valid only during the call.
using tLogMessageProc = tLogClientBool(KESTROVA_LOGCLIENT_CALL*)(double time, const char* hostExeName,
                                                                 const char* moduleFileName, const char* subLogName,
                                                                 const char* message);

#if defined(_WIN32)
inline constexpr const char kLogClientLibraryName[] = "Scrivant.dll";
#else
inline constexpr const char kLogClientLibraryName[] = "Scrivant.so";
#endif

inline constexpr const char kLogInitEntry[] = "DLL_Initialize";
inline constexpr const char kLogFinalizeEntry[] = "DLL_Finalize";
inline constexpr const char kLogMessageEntry[] = "DLL_MessageToLogServer";

// The second argument of "DLL_Initialize", always this value.
inline constexpr std::int32_t kLogClientInitNumber = 500;

}  // namespace kestrova

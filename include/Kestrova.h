/* The host contract of the Kestrova voice plug-in: the four exported
 * functions, the answer callback that the host supplies, and the calling
 * convention of both (stdcall on 32-bit Windows, the platform's C
 * convention elsewhere). Hosts load the library at run time and look the
 * exports up by these bare names; the pointer types below are what they cast
 * the looked-up addresses to.
 *
 * Threads: Init_Plugin and Finalize_Plugin are called by the host one at a
 * time; Command_Plugin from any host thread, also from several at once, but
 * never overlapping Finalize_Plugin; GetName_Plugin at any time. The answer
 * callback runs on the plug-in's worker thread, one answer at a time, in the
 * order in which the requests were accepted. */
#ifndef KESTROVA_H
#define KESTROVA_H

/* Plain C: hosts are written in C as often as in C++. */
#include <stdint.h>

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define KESTROVA_STDCALL __attribute__((stdcall))
#else
#define KESTROVA_STDCALL
#endif

/* Windows exports come from the module-definition file (bare names); on
 * other systems everything is hidden except what carries this mark. */
#if defined(KESTROVA_BUILDING_PLUGIN) && !defined(_WIN32)
#define KESTROVA_EXPORT __attribute__((visibility("default")))
#else
#define KESTROVA_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one answer: the request's tag, the plug-in's name, the answer
 * text (NUL-terminated, valid only until the callback returns), its length
 * without the NUL, and the context of the latest Init_Plugin call. */
typedef void(KESTROVA_STDCALL* tAnswerCallback)(uint32_t hostTag, const char* pluginName, const char* answer,
                                                int32_t answerLength, uint32_t context);

/* Starts the plug-in (on the first call) and stores callback and context
 * (on every call). Writes the plug-in's name to *nameOut. */
KESTROVA_EXPORT void KESTROVA_STDCALL Init_Plugin(const char** nameOut, tAnswerCallback callback, uint32_t context);
/* Writes the plug-in's name to *nameOut and returns it. Any time. */
KESTROVA_EXPORT const char* KESTROVA_STDCALL GetName_Plugin(const char** nameOut);
/* Stops the worker after the task in hand; tasks still queued get no answer. */
KESTROVA_EXPORT void KESTROVA_STDCALL Finalize_Plugin(void);
/* Queues a copy of one request. 0: queued, at most one answer follows with
 * the same tag; 1: not started; 2: refused (queue full, stopping, or no
 * memory). Results 1 and 2 are never answered. */
KESTROVA_EXPORT int32_t KESTROVA_STDCALL Command_Plugin(uint32_t tag, const void* data, uint32_t size);

typedef void(KESTROVA_STDCALL* tInitPlugin)(const char**, tAnswerCallback, uint32_t);
typedef const char*(KESTROVA_STDCALL* tGetNamePlugin)(const char**);
typedef void(KESTROVA_STDCALL* tFinalizePlugin)(void);
typedef int32_t(KESTROVA_STDCALL* tCommandPlugin)(uint32_t, const void*, uint32_t);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KESTROVA_H */

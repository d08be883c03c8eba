/* A complete minimal host in C: what a telephony service does with the
 * plug-in, and nothing more. It loads the library by path, starts it with an
 * answer callback, sends one request, waits for its answer, stops the
 * plug-in and unloads it.
 *
 *   host-c LIBRARY [REQUEST]
 *
 * LIBRARY is the path of Kestrova.so or Kestrova.dll (the library reads
 * "Common Scenario.snr" from its own folder). REQUEST is the request text;
 * "\n" in it may be written as "|" so that a shell can pass it on one line.
 * Without one, the host asks for identifiers 0 and 1 in language 1. The
 * answer is printed as it came, one line each; the exit code is 0 for an
 * answer with VoiceStatus=0, 1 for any other answer, 2 when the library
 * cannot be used or no answer came within ten seconds.
 *
 * Threads: the answer arrives on the plug-in's worker thread, so the host
 * hands it to its main thread through a mutex and a condition (an event on
 * Windows). Everything else runs on the main thread. */
#if !defined(_WIN32)
/* clock_gettime and the pthread calls are POSIX, not C99. */
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Kestrova.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE tLibrary;
#else
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>
typedef void* tLibrary;
#endif

/* The one answer this host waits for, filled in on the worker thread. */
static struct {
#if defined(_WIN32)
  HANDLE ready;
#else
  pthread_mutex_t lock;
  pthread_cond_t ready;
#endif
  int arrived;
  uint32_t tag;
  char* text;
} answer;

static void* Symbol(tLibrary library, const char* name) {
#if defined(_WIN32)
  /* GetProcAddress gives a FARPROC; the round trip through an integer is
     the portable way to turn it into an object pointer. */
  return (void*)(uintptr_t)GetProcAddress(library, name);
#else
  return dlsym(library, name);
#endif
}

/* Runs on the plug-in's worker thread: copies the answer, which is valid
   only until this returns, and wakes the main thread. */
static void KESTROVA_STDCALL OnAnswer(uint32_t tag, const char* pluginName, const char* text, int32_t length,
                                      uint32_t context) {
  char* copy = (char*)malloc((size_t)length + 1);
  (void)pluginName;
  (void)context;
  if (copy != NULL) {
    memcpy(copy, text, (size_t)length);
    copy[length] = '\0';
  }
#if defined(_WIN32)
  answer.tag = tag;
  answer.text = copy;
  answer.arrived = 1;
  SetEvent(answer.ready);
#else
  pthread_mutex_lock(&answer.lock);
  answer.tag = tag;
  answer.text = copy;
  answer.arrived = 1;
  pthread_cond_signal(&answer.ready);
  pthread_mutex_unlock(&answer.lock);
#endif
}

/* Waits up to ten seconds for the answer; 1 when it came. */
static int WaitForAnswer(void) {
#if defined(_WIN32)
  return WaitForSingleObject(answer.ready, 10000) == WAIT_OBJECT_0 && answer.arrived;
#else
  struct timespec until;
  int arrived;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 10;
  pthread_mutex_lock(&answer.lock);
  while (!answer.arrived) {
    if (pthread_cond_timedwait(&answer.ready, &answer.lock, &until) == ETIMEDOUT) break;
  }
  arrived = answer.arrived;
  pthread_mutex_unlock(&answer.lock);
  return arrived;
#endif
}

int main(int argc, char** argv) {
  const char* request = "ScnRequestID=1\nVoiceLanguage=1\nVoiceIdents=0,1\nVoiceParams=Name=Ann,Amount=21.05\n";
  char* text;
  size_t i;
  tLibrary library;
  tInitPlugin init;
  tCommandPlugin command;
  tFinalizePlugin finalize;
  const char* name = NULL;
  int32_t queued;
  int result = 2;

  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s LIBRARY [REQUEST]\n", argv[0]);
    return 2;
  }
  if (argc == 3) request = argv[2];
  text = (char*)malloc(strlen(request) + 1);
  if (text == NULL) return 2;
  strcpy(text, request);
  for (i = 0; text[i] != '\0'; ++i) {
    if (text[i] == '|') text[i] = '\n';
  }

#if defined(_WIN32)
  answer.ready = CreateEventA(NULL, TRUE, FALSE, NULL);
  library = LoadLibraryA(argv[1]);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    free(text);
    return 2;
  }
#else
  pthread_mutex_init(&answer.lock, NULL);
  pthread_cond_init(&answer.ready, NULL);
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    free(text);
    return 2;
  }
#endif

  /* The exports have bare names; a cast through an integer turns the looked-up
     address into the function pointer types of Kestrova.h. */
  init = (tInitPlugin)(uintptr_t)Symbol(library, "Init_Plugin");
  command = (tCommandPlugin)(uintptr_t)Symbol(library, "Command_Plugin");
  finalize = (tFinalizePlugin)(uintptr_t)Symbol(library, "Finalize_Plugin");
  if (init == NULL || command == NULL || finalize == NULL) {
    fprintf(stderr, "%s lacks the plug-in's exports\n", argv[1]);
  } else {
    init(&name, OnAnswer, 0);
    /* The tag comes back in the answer; any value but 0 will do. */
    queued = command(7, text, (uint32_t)strlen(text));
    if (queued != 0) {
      fprintf(stderr, "%s refused the request (Command_Plugin gave %d)\n", name, (int)queued);
    } else if (!WaitForAnswer()) {
      fprintf(stderr, "%s gave no answer within ten seconds\n", name);
    } else if (answer.text == NULL || answer.tag != 7) {
      fprintf(stderr, "the answer could not be kept\n");
    } else {
      /* The answer's lines end with CR LF; print them the local way. */
      for (i = 0; answer.text[i] != '\0'; ++i) {
        if (answer.text[i] != '\r') putchar(answer.text[i]);
      }
      putchar('\n');
      result = strstr(answer.text, "VoiceStatus=0\r\n") != NULL ? 0 : 1;
    }
    /* Finalize before unloading: it stops the worker thread, whose code
       lives in the library. */
    finalize();
  }

#if defined(_WIN32)
  FreeLibrary(library);
  CloseHandle(answer.ready);
#else
  dlclose(library);
  pthread_cond_destroy(&answer.ready);
  pthread_mutex_destroy(&answer.lock);
#endif
  free(answer.text);
  free(text);
  return result;
}

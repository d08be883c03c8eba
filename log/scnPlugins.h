// Helpers for loading libraries at run time and for the plug-in's own module
// file name. Every function may be called from any thread; one
// os::LibraryHandle is used by one thread at a time.
#pragma once

#include <string>

#include "os.h"

namespace kestrova {

// Loads a library by the system's usual search with the name as given. When
// that fails and the name has no directory part, tries once more with the
// host executable's directory in front of the name. The handle is not
// loaded when both fail; it unloads the library when destroyed.
os::LibraryHandle LoadLibraryFromHostDir(const std::string& libraryFileName);
// Unloads the library now; the handle is empty afterwards.
void UnloadLibrary(os::LibraryHandle& handle);
// Address of the named entry, or null (also for a handle not loaded).
void* GetLibraryProc(const os::LibraryHandle& handle, const char* entryName);
// Full path of the module that holds this code (the plug-in library, or the
// program it is linked into), at most 1023 characters; empty on failure.
std::string GetOwnModuleFileName();

}  // namespace kestrova

#include "scnPlugins.h"

namespace kestrova {

namespace {

// The module name the plug-in can report, as the Windows call with its
// 1024-byte buffer gives it.
constexpr std::size_t kMaxModuleFileName = 1023;

}  // namespace

os::LibraryHandle LoadLibraryFromHostDir(const std::string& libraryFileName) {
  os::LibraryHandle handle = os::LibraryHandle::Open(libraryFileName);
  if (handle.Loaded() || !os::DirectoryOf(libraryFileName).empty()) return handle;
  const std::string hostDirectory = os::DirectoryOf(os::ExecutablePath());
  if (hostDirectory.empty()) return handle;
  return os::LibraryHandle::Open(hostDirectory + libraryFileName);
}

void UnloadLibrary(os::LibraryHandle& handle) { handle.Close(); }

void* GetLibraryProc(const os::LibraryHandle& handle, const char* entryName) {
  if (!handle.Loaded() || entryName == nullptr) return nullptr;
  return handle.Symbol(entryName);
}

std::string GetOwnModuleFileName() {
  std::string name = os::OwnModuleFileName();
  if (name.size() > kMaxModuleFileName) name.resize(kMaxModuleFileName);
  return name;
}

}  // namespace kestrova

#include "scnPlugins.h"

namespace kestrova {

namespace {

// The module name the plug-in can report, as the Windows call with its
// 1024-byte buffer gives it.
constexpr std::size_t kMaxModuleFileName = 1023;

std::size_t DirectoryPartLength(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsDirectoryDelimiter(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

bool IsDirectoryDelimiter(char c) {
  if (os::PathSeparator() == '\\') return c == '\\' || c == ':';
  return c == '/';
}

std::string FileDirectoryPart(std::string_view path) {
  return std::string(path.substr(0, DirectoryPartLength(path)));
}

std::string FileNamePart(std::string_view path) { return std::string(path.substr(DirectoryPartLength(path))); }

os::LibraryHandle LoadLibraryFromHostDir(const std::string& libraryFileName) {
  os::LibraryHandle handle = os::LibraryHandle::Open(libraryFileName);
  if (handle.Loaded() || DirectoryPartLength(libraryFileName) != 0) return handle;
  const std::string hostDirectory = FileDirectoryPart(os::ExecutablePath());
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

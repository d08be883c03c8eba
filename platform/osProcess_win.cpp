// Windows: CreateProcessW with a command line quoted so that the program's
// runtime splits it back into exactly the given arguments.
#include "osProcess.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kestrova::os {

namespace {

// Arguments are UTF-8 (catalogue words).
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // When the conversion fails, the argument goes on as empty, which AppendQuoted writes as "".
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The quoting that CommandLineToArgvW and the C runtime undo: backslashes
// count only before a double quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An argument with no blank or quote goes as it is; an empty one is still quoted, so it stays an
  // argument.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled, plus one to escape the quote: a\"b becomes
      // "a\\\"b".
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Closes a process or thread handle on every path out of RunProgram.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv) {
  ProgramRun run;
  if (argv.empty() || argv[0].empty()) {
    run.notFound = true;
    run.error = "no program named";
    return run;
  }
  std::wstring line;
  for (const std::string& arg : argv) AppendQuoted(line, Wide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // With no application name, the first token of the line names the program, and CreateProcessW
  // needs that line writable.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    const DWORD code = GetLastError();
    run.notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    run.error = "CreateProcess failed with error " + std::to_string(code);
    return run;
  }
  // Both handles are closed on every return from here on.
  const Handle thread(process.hThread);
  const Handle child(process.hProcess);
  run.started = true;
  DWORD exitCode = 0;
  if (WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(child.Get(), &exitCode)) {
    run.error = "cannot wait for it: error " + std::to_string(GetLastError());
    return run;
  }
  // The DWORD is taken as an int, so a status with the top bit set shows as negative.
  run.exitCode = static_cast<int>(exitCode);
  return run;
}

}  // namespace kestrova::os

// Runs a program through the command processor, as a user would from a
// shell, with its standard output and error caught in files: the one runner
// of kestrova-host in the tests. Used by one thread at a time.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kestrova::testing {

struct HostRun {
  int exitCode = -1;
  std::string out, err;
};

// A file's text with the CR of every CR LF dropped (Windows programs write
// CR LF to their standard output).
inline std::string ReadWithoutCr(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

// One argument for the command processor: the shell's single quotes, or
// cmd.exe's double quotes.
inline std::string ShellQuoted(const std::string& text) {
#if defined(_WIN32)
  return "\"" + text + "\"";
#else
  return "'" + text + "'";
#endif
}

// Runs the program with the arguments (already quoted for the command
// processor); its output lands in out.txt and err.txt of the folder.
inline HostRun RunProgram(const std::filesystem::path& program, const std::string& arguments,
                          const std::filesystem::path& folder) {
  const std::filesystem::path out = folder / "out.txt";
  const std::filesystem::path err = folder / "err.txt";
  std::string command =
      "\"" + program.string() + "\" " + arguments + " >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
#if defined(_WIN32)
  // cmd.exe drops the outer pair of quotes of a command line.
  command = "\"" + command + "\"";
#endif
  HostRun run;
  int status = std::system(command.c_str());
#if defined(_WIN32)
  // std::system gives -1 when the command processor could not be started
  // at all, and a busy Wine's cmd.exe now and then fails to find a program
  // that is there ("Can't recognize ... as an internal or external
  // command", exit code 9009, which no program of ours gives); either way
  // the program never ran, so it is started again.
  constexpr int kCommandNotFound = 9009;
  for (int attempt = 1; attempt < 5 && (status == -1 || status == kCommandNotFound); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    status = std::system(command.c_str());
  }
  if (status == -1) run.err = "(the command processor did not start: errno " + std::to_string(errno) + ")";
  run.exitCode = status;
  if (status == -1) return run;
#else
  run.exitCode = (status >> 8) & 0xFF;  // the shell's wait status
#endif
  run.out = ReadWithoutCr(out);
  run.err = ReadWithoutCr(err);
  return run;
}

}  // namespace kestrova::testing

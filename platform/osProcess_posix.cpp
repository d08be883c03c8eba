// POSIX: posix_spawnp and waitpid.
#include "osProcess.h"

#include <errno.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstring>

extern char** environ;

namespace kestrova::os {

ProgramRun RunProgram(const std::vector<std::string>& argv) {
  ProgramRun run;
  // An empty vector or an empty program name is reported as not found, without trying to spawn.
  if (argv.empty() || argv[0].empty()) {
    run.notFound = true;
    run.error = "no program named";
    return run;
  }
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  // The pointers lead into the caller's strings, which live through the call; the list must end
  // with a null pointer.
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  pid_t child = 0;
  const int failure = posix_spawnp(&child, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ);
  if (failure != 0) {
    // posix_spawnp returns its error code instead of setting errno, and ENOENT alone marks a
    // missing program.
    run.notFound = failure == ENOENT;
    run.error = std::strerror(failure);
    return run;
  }
  run.started = true;
  int status = 0;
  // A signal that interrupts the wait only restarts it.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      run.error = std::string("cannot wait for it: ") + std::strerror(errno);
      return run;
    }
  }
  if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Ended by a signal, the run keeps exitCode at -1.
    run.error = "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return run;
}

}  // namespace kestrova::os

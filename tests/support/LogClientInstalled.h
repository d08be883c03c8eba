// A log client as a host installs one, for as long as the object lives:
// the setting in this program's INI file ([Debug], the library's file name
// = the settings) and a copy of a client library beside this program, or no
// library at all. Used by the test's thread.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "os.h"
#include "support/PluginCopy.h"

namespace kestrova::testing {

class LogClientInstalled {
 public:
  // `client` is copied beside this program as `installedName`; an empty
  // `client` leaves no library there.
  LogClientInstalled(const std::string& settings, const fs::path& client, const fs::path& installedName)
      : ini_(fs::path(os::ExecutablePath()).replace_extension(".ini")),
        library_(fs::path(ProgramDir()) / installedName.filename()) {
    WriteFileText(ini_, "[Debug]\r\n" + LibraryName() + "=" + settings + "\r\n");
    std::error_code ec;
    fs::remove(library_, ec);
    if (!client.empty()) fs::copy_file(client, library_);
  }
  ~LogClientInstalled() {
    std::error_code ec;
    fs::remove(ini_, ec);
    fs::remove(library_, ec);
  }
  LogClientInstalled(const LogClientInstalled&) = delete;
  LogClientInstalled& operator=(const LogClientInstalled&) = delete;

 private:
  fs::path ini_;
  fs::path library_;
};

}  // namespace kestrova::testing

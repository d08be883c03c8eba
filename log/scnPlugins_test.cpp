// Tests of the path and library helpers that the log uses.
#include "scnPlugins.h"

#include <gtest/gtest.h>

#include <vector>

#include "uLog_testutil.h"

namespace kestrova {
namespace {

using testing::P;
using testing::TempDir;

TEST(PluginPaths, SplitAtTheLastDirectoryDelimiter) {
  struct Case {
    std::string path, directory, name;
  };
  std::vector<Case> cases = {
      {P("|opt|host|hostd"), P("|opt|host|"), "hostd"},
      {P("|opt|host|"), P("|opt|host|"), ""},
      {"Kestrova.so", "", "Kestrova.so"},
      {"", "", ""},
      {P("|a.b|c"), P("|a.b|"), "c"},
  };
  if (os::PathSeparator() == '\\') {
    cases.push_back({"C:Host.exe", "C:", "Host.exe"});
    cases.push_back({"C:\\Host\\Host.exe", "C:\\Host\\", "Host.exe"});
  } else {
    // A backslash is an ordinary character of a POSIX name.
    cases.push_back({"/x/a\\b", "/x/", "a\\b"});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(FileDirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
}

TEST(PluginLibraries, PathWithDirectoryIsTriedOnlyThere) {
  TempDir temp;
  os::LibraryHandle handle = LoadLibraryFromHostDir(temp.Dir() + "NoSuchLibrary.so");
  EXPECT_FALSE(handle.Loaded());
  EXPECT_EQ(GetLibraryProc(handle, "DLL_Initialize"), nullptr);
  UnloadLibrary(handle);
  EXPECT_FALSE(handle.Loaded());
}

TEST(PluginLibraries, OwnModuleOfATestProgramIsTheProgram) {
  const std::string own = GetOwnModuleFileName();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(FileNamePart(own), FileNamePart(os::ExecutablePath()));
  EXPECT_LE(own.size(), 1023U);
}

}  // namespace
}  // namespace kestrova

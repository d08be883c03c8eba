// Tests of the library helpers that the log uses.
#include "scnPlugins.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/LogFixtures.h"

namespace kestrova {
namespace {

using testing::TempDir;

TEST(PluginLibraries, PathWithDirectoryIsTriedOnlyThere) {
  TempDir temp;
  // The name has a directory part, so after the first failed load it is not retried from the
  // host's directory.
  os::LibraryHandle handle = LoadLibraryFromHostDir(temp.Dir() + "NoSuchLibrary.so");
  EXPECT_FALSE(handle.Loaded());
  EXPECT_EQ(GetLibraryProc(handle, "DLL_Initialize"), nullptr);
  UnloadLibrary(handle);
  // Unloading a handle that never loaded leaves it unloaded.
  EXPECT_FALSE(handle.Loaded());
}

TEST(PluginLibraries, OwnModuleOfATestProgramIsTheProgram) {
  const std::string own = GetOwnModuleFileName();
  ASSERT_FALSE(own.empty());
  // Linked into a test program, the helper's own module is the executable itself.
  EXPECT_EQ(os::FileNameOf(own), os::FileNameOf(os::ExecutablePath()));
  EXPECT_LE(own.size(), 1023U);
}

}  // namespace
}  // namespace kestrova

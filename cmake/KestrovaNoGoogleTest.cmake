# Run by CTest in a build configured with tests but without GoogleTest: a
# test run must not pass with nothing tested.
message(FATAL_ERROR
  "GoogleTest was not found when this build was configured, so no test was built. Install it "
  "(Debian: apt-get install libgtest-dev, or googletest for its sources), or set GTest_DIR or "
  "KESTROVA_GTEST_SOURCE_DIR, and configure again.")

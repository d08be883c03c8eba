// Replays a fuzzer's corpus without libFuzzer, so that ordinary test builds
// (g++, clang, mingw under Wine) run every checked-in input through the
// fuzz function. Arguments: corpus directories or single files. Single
// thread; returns non-zero when an argument names nothing readable, so a
// misplaced corpus fails the test instead of passing with no input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool RunOne(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) {
    std::cerr << "cannot read " << path.string() << "\n";
    return false;
  }
  // libFuzzer never hands over a null pointer; an empty input still gets a
  // valid address.
  static const std::uint8_t kNothing = 0;
  LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " corpus-dir-or-file...\n";
    return 2;
  }
  int failures = 0;
  std::size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(arg, ec)) {
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
      }
      if (ec || files.empty()) {
        std::cerr << "no inputs in " << arg.string() << "\n";
        ++failures;
        continue;
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        if (RunOne(file)) {
          ++runs;
        } else {
          ++failures;
        }
      }
    } else if (std::filesystem::is_regular_file(arg, ec)) {
      if (RunOne(arg)) {
        ++runs;
      } else {
        ++failures;
      }
    } else {
      std::cerr << "no such corpus: " << arg.string() << "\n";
      ++failures;
    }
  }
  std::cout << runs << " inputs replayed, " << failures << " failures\n";
  return failures == 0 ? 0 : 1;
}

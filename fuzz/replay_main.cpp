// Replays fuzzing inputs without libFuzzer: every file named on the command
// line, and every file in every folder named there, goes once through the
// harness. The ordinary builds link each harness with this, so the
// committed corpus runs as a test under the usual compiler and sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replayFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << file << '\n';
    return false;
  }
  // Exactly the file's bytes on the heap, so the sanitizers see a read past
  // the end of the input.
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path given(argv[i]);
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (std::filesystem::is_directory(given, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(given, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      // Name order, so a failing run repeats the same way.
      std::sort(files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(given, error)) {
      files.push_back(given);
    } else {
      std::cerr << "no such input or folder: " << given << '\n';
      return 1;
    }
    for (const auto& file : files) {
      std::cerr << "replaying " << file.filename().string() << '\n';
      if (!replayFile(file)) return 1;
      ++replayed;
    }
  }
  std::cout << "replayed " << replayed << " inputs\n";
  return 0;
}

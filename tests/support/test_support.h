#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::test {

// A fresh folder below the system's temporary folder, removed when the
// object goes out of scope.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Path of a file below tests/fixtures.
std::filesystem::path fixturePath(std::string_view relative);
// Contents of a file below tests/fixtures; fails the test when unreadable.
std::string readFixture(std::string_view relative);

std::string readFile(const std::filesystem::path& file);
// Writes `contents`, creating parent folders; `mode` applied when non-zero.
void writeFile(const std::filesystem::path& file, std::string_view contents, unsigned mode = 0);

}  // namespace vesk::test

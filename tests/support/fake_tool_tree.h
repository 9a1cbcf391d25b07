#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vesk::test {

// Real executables standing in for system tools below a temporary tool root:
// each is a small shell script that answers the argument lists it was given
// with recorded output and an exit status, and exits 64 for anything else.
class FakeToolTree {
 public:
  explicit FakeToolTree(std::filesystem::path root) : root_(std::move(root)) {}

  // `tool` is the absolute path the agent uses ("/usr/bin/sw_vers"); the
  // output is copied from `outputFile`.
  void addFile(const std::string& tool, const std::vector<std::string>& arguments,
               const std::filesystem::path& outputFile, int exitStatus = 0);
  void addText(const std::string& tool, const std::vector<std::string>& arguments,
               const std::string& output, int exitStatus = 0);

  // Writes the scripts; call once after all answers were added.
  void write() const;

 private:
  struct Answer {
    std::string joinedArguments;
    std::filesystem::path outputFile;
    int exitStatus;
  };
  std::filesystem::path root_;
  std::map<std::string, std::vector<Answer>> answers_;
  int textCount_ = 0;
};

}  // namespace vesk::test

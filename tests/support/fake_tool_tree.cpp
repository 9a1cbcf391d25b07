#include "support/fake_tool_tree.h"

#include <sys/stat.h>

#include <fstream>

#include "support/test_support.h"

namespace vesk::test {
namespace {

// A text as one single-quoted shell word.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ' ';
    text += arguments[i];
  }
  return text;
}

}  // namespace

void FakeToolTree::addFile(const std::string& tool, const std::vector<std::string>& arguments,
                           const std::filesystem::path& outputFile, int exitStatus) {
  answers_[tool].push_back({joined(arguments), outputFile, exitStatus});
}

void FakeToolTree::addText(const std::string& tool, const std::vector<std::string>& arguments,
                           const std::string& output, int exitStatus) {
  const auto file = root_ / ".answers" / std::to_string(textCount_++);
  writeFile(file, output);
  addFile(tool, arguments, file, exitStatus);
}

void FakeToolTree::write() const {
  for (const auto& [tool, answers] : answers_) {
    std::string script = "#!/bin/sh\ncase \"$*\" in\n";
    for (const auto& answer : answers) {
      script += "  " + shellQuoted(answer.joinedArguments) + ")\n    cat " +
                shellQuoted(answer.outputFile.string()) + "\n    exit " +
                std::to_string(answer.exitStatus) + " ;;\n";
    }
    script += "esac\nexit 64\n";
    writeFile(root_ / std::filesystem::path(tool).relative_path(), script, 0755);
  }
}

}  // namespace vesk::test

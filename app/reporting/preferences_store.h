#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk {

// The computer name the user chose in the settings window; absent lets the
// agent choose.
inline constexpr std::string_view kComputerNamePreference = "reportingComputerName";

// The application's string preferences: the web-reporting flags and the
// computer name the user chose.
class StringPreferences {
 public:
  virtual ~StringPreferences() = default;
  virtual std::optional<std::string> string(std::string_view key) const = 0;
  virtual std::error_code setString(std::string_view key, std::string_view value) = 0;
  virtual std::error_code remove(std::string_view key) = 0;
};

// Preferences kept as one compact JSON object of strings (the product's file
// is UserFolders::preferencesFile()). Every change
// replaces the file atomically (mode 0600, its folder created 0700). A file
// that is missing, unreadable or not such an object reads as empty, and
// members that are not strings are ignored; the next change rewrites it.
class FilePreferencesStore final : public StringPreferences {
 public:
  explicit FilePreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<std::string> string(std::string_view key) const override;
  std::error_code setString(std::string_view key, std::string_view value) override;
  std::error_code remove(std::string_view key) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  // Read-modify-write of the file by this process happens one at a time.
  mutable std::mutex mutex_;
};

}  // namespace vesk

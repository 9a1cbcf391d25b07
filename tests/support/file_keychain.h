#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "app/reporting/keychain.h"
#include "common/atomic_file.h"

namespace vesk::test {

// A keychain kept as one file per item in a folder, so that a test and a
// program it starts share the same items. Items are found by service and
// account; there is only one item class.
class FileKeychain final : public Keychain {
 public:
  explicit FileKeychain(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  KeychainData find(const KeychainQuery& query) override {
    std::ifstream in(fileOf(query), std::ios::binary);
    if (!in) return {KeychainStatus::itemNotFound, std::nullopt};
    return {KeychainStatus::success, std::string(std::istreambuf_iterator<char>(in), {})};
  }

  KeychainStatus update(const KeychainQuery& query, std::string_view data) override {
    if (!std::filesystem::exists(fileOf(query))) return KeychainStatus::itemNotFound;
    return write(query, data);
  }

  KeychainStatus add(const KeychainQuery& query, std::string_view data) override {
    if (std::filesystem::exists(fileOf(query))) return KeychainStatus::error;
    return write(query, data);
  }

  KeychainStatus remove(const KeychainQuery& query) override {
    std::error_code error;
    return std::filesystem::remove(fileOf(query), error) ? KeychainStatus::success : KeychainStatus::itemNotFound;
  }

 private:
  std::filesystem::path fileOf(const KeychainQuery& query) const {
    return folder_ / (query.service + " " + query.account);
  }

  KeychainStatus write(const KeychainQuery& query, std::string_view data) {
    if (createFolders(folder_, 0700)) return KeychainStatus::error;
    return replaceFileAtomically(fileOf(query), data, 0600) ? KeychainStatus::error : KeychainStatus::success;
  }

  std::filesystem::path folder_;
};

}  // namespace vesk::test

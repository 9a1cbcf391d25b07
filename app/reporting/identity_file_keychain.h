#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>

#include "app/reporting/keychain.h"

namespace vesk {

// A keychain for machines without a keychain service (servers without a
// desktop session): the device identity item kept in one file of the user's
// own, UserFolders::identityFile() in the product.
//
// Only the device identity item (deviceQuery()) is kept; any other query
// finds, updates and removes nothing (itemNotFound) and cannot be added
// (error). The file holds exactly the item's data. It is replaced
// atomically with mode 0600, its folder created 0700 when missing. A file
// that may have been read or changed by someone else is refused, never read
// or replaced: a symbolic link, anything but a regular file, a file of
// another user or one open to group or others (any of the 077 bits), and
// one larger than kMaxFileSize. Such a file is the `error` status and stays
// in place for a person to look at; removing the item deletes it.
class IdentityFileKeychain final : public Keychain {
 public:
  // Far beyond an identity's few hundred bytes; anything bigger is not ours.
  static constexpr std::size_t kMaxFileSize = 16 * 1024;

  explicit IdentityFileKeychain(std::filesystem::path file) : file_(std::move(file)) {}

  KeychainData find(const KeychainQuery& query) override;
  KeychainStatus update(const KeychainQuery& query, std::string_view data) override;
  KeychainStatus add(const KeychainQuery& query, std::string_view data) override;
  KeychainStatus remove(const KeychainQuery& query) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  KeychainStatus write(std::string_view data);

  std::filesystem::path file_;
  // This process's look-then-write steps happen one at a time.
  std::mutex mutex_;
};

}  // namespace vesk

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct UserFolders;

// The kinds of keychain item the system stores: generic passwords only.
enum class KeychainItemClass { genericPassword };

// The attributes that find one item: class, service and account.
struct KeychainQuery {
  KeychainItemClass itemClass = KeychainItemClass::genericPassword;
  std::string service;
  std::string account;
  friend bool operator==(const KeychainQuery&, const KeychainQuery&) = default;
};

// What the keychain answered. Every refusal that is not "no such item"
// (locked, access denied, service unreachable, time-out) is `error`.
enum class KeychainStatus { success, itemNotFound, error };

struct KeychainData {
  KeychainStatus status = KeychainStatus::error;
  // With `success`: the item's data, or nothing when the keychain answered
  // something that is not data.
  std::optional<std::string> data;
};

// The logged-in user's keychain, reduced to the four calls the reporting
// client makes. On macOS they are the Security framework's SecItem calls
// as they are; elsewhere they never prompt and end within a time limit.
class Keychain {
 public:
  virtual ~Keychain() = default;

  // The data of one item that matches the query.
  virtual KeychainData find(const KeychainQuery& query) = 0;
  // Replaces the data of the items that match the query; itemNotFound when
  // there are none.
  virtual KeychainStatus update(const KeychainQuery& query, std::string_view data) = 0;
  // Adds an item with exactly the query's attributes and the data.
  virtual KeychainStatus add(const KeychainQuery& query, std::string_view data) = 0;
  // Deletes the items that match the query; itemNotFound when there are none.
  virtual KeychainStatus remove(const KeychainQuery& query) = 0;
};

// The user's login keychain on macOS; the Secret Service's default
// collection on the session bus elsewhere.
std::unique_ptr<Keychain> makeUserKeychain();

// The keychain of the application run without a desktop: the user's
// keychain on macOS; elsewhere the Secret Service when one answers on the
// session bus, otherwise the identity file in `folders` (IdentityFileKeychain).
// Decided once, quickly and without a prompt.
std::unique_ptr<Keychain> makeHeadlessKeychain(const UserFolders& folders);

}  // namespace vesk

#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/reporting/keychain.h"

namespace vesk::test {

// A keychain kept in memory. Items are found by class, service and account
// as in the real one; adding an item that exists is refused as a
// duplicate. Tests can force the answer of any call and see the calls made.
class MemoryKeychain final : public Keychain {
 public:
  using Key = std::tuple<KeychainItemClass, std::string, std::string>;

  std::map<Key, std::string> items;
  std::optional<KeychainStatus> findAnswer, updateAnswer, addAnswer, removeAnswer;
  // `find` succeeds but hands back something that is not data.
  bool findWithoutData = false;
  std::vector<std::string> calls;

  static Key keyOf(const KeychainQuery& query) { return {query.itemClass, query.service, query.account}; }

  KeychainData find(const KeychainQuery& query) override {
    calls.push_back("find");
    if (findAnswer) return {*findAnswer, std::nullopt};
    const auto found = items.find(keyOf(query));
    if (found == items.end()) return {KeychainStatus::itemNotFound, std::nullopt};
    if (findWithoutData) return {KeychainStatus::success, std::nullopt};
    return {KeychainStatus::success, found->second};
  }

  KeychainStatus update(const KeychainQuery& query, std::string_view data) override {
    calls.push_back("update");
    if (updateAnswer) return *updateAnswer;
    const auto found = items.find(keyOf(query));
    if (found == items.end()) return KeychainStatus::itemNotFound;
    found->second = std::string(data);
    return KeychainStatus::success;
  }

  KeychainStatus add(const KeychainQuery& query, std::string_view data) override {
    calls.push_back("add");
    if (addAnswer) return *addAnswer;
    return items.emplace(keyOf(query), std::string(data)).second ? KeychainStatus::success : KeychainStatus::error;
  }

  KeychainStatus remove(const KeychainQuery& query) override {
    calls.push_back("remove");
    if (removeAnswer) return *removeAnswer;
    return items.erase(keyOf(query)) == 1 ? KeychainStatus::success : KeychainStatus::itemNotFound;
  }
};

}  // namespace vesk::test

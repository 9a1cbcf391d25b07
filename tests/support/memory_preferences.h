#pragma once

#include <map>
#include <string>

#include "app/reporting/preferences_store.h"

namespace vesk::test {

// String preferences kept in memory; tests preset and inspect them by key.
class MemoryPreferences final : public StringPreferences {
 public:
  std::map<std::string, std::string, std::less<>> values;

  std::optional<std::string> string(std::string_view key) const override {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  std::error_code setString(std::string_view key, std::string_view value) override {
    values.insert_or_assign(std::string(key), std::string(value));
    return {};
  }
  std::error_code remove(std::string_view key) override {
    if (const auto found = values.find(key); found != values.end()) values.erase(found);
    return {};
  }
};

}  // namespace vesk::test

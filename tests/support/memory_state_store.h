#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/state_store.h"

namespace vesk::test {

// Check state kept in memory: tests preset and inspect the values by key and
// count how many writes and saves a run made.
class MemoryStateStore final : public StateStore {
 public:
  std::map<std::string, std::vector<std::string>, std::less<>> strings;
  std::map<std::string, bool, std::less<>> bools;
  std::map<std::string, std::vector<MemorySample>, std::less<>> samples;
  int writes = 0;
  int saves = 0;

  std::vector<std::string> readStrings(std::string_view key) override {
    const auto found = strings.find(key);
    return found == strings.end() ? std::vector<std::string>{} : found->second;
  }
  void writeStrings(std::string_view key, const std::vector<std::string>& values) override {
    ++writes;
    strings[std::string(key)] = values;
  }
  bool readBool(std::string_view key) override {
    const auto found = bools.find(key);
    return found != bools.end() && found->second;
  }
  void writeBool(std::string_view key, bool value) override {
    ++writes;
    bools[std::string(key)] = value;
  }
  std::vector<MemorySample> readSamples(std::string_view key) override {
    const auto found = samples.find(key);
    return found == samples.end() ? std::vector<MemorySample>{} : found->second;
  }
  void writeSamples(std::string_view key, const std::vector<MemorySample>& values) override {
    ++writes;
    samples[std::string(key)] = values;
  }
  void save() override { ++saves; }
};

}  // namespace vesk::test

#include "agent/state_store.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/small_file.h"

namespace vesk {
namespace {

using Json = nlohmann::json;

// The state is a few kilobytes; a larger file is not ours and reads as empty.
constexpr std::size_t kMaxStateBytes = 1024 * 1024;

Json loadDocument(const std::filesystem::path& file) {
  const auto text = readFileUpTo(file, kMaxStateBytes);
  if (!text) return Json::object();
  Json document = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return Json::object();
  return document;
}

Json valueOf(const std::filesystem::path& file, std::string_view key) {
  Json document = loadDocument(file);
  const auto found = document.find(std::string(key));
  return found == document.end() ? Json() : std::move(*found);
}

void store(const std::filesystem::path& file, std::string_view key, Json value) {
  Json document = loadDocument(file);
  document[std::string(key)] = std::move(value);
  // The agent never reports whether its state reached the disk: a check's
  // result does not depend on it.
  if (createFolders(file.parent_path(), 0700)) return;
  const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
  (void)replaceFileAtomically(file, text, 0600);
}

}  // namespace

FileStateStore::FileStateStore(std::filesystem::path file) : file_(std::move(file)) {}

std::vector<std::string> FileStateStore::readStrings(std::string_view key) {
  const Json value = valueOf(file_, key);
  if (!value.is_array()) return {};
  std::vector<std::string> strings;
  for (const auto& element : value) {
    if (!element.is_string()) return {};
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

void FileStateStore::writeStrings(std::string_view key, const std::vector<std::string>& values) {
  store(file_, key, Json(values));
}

bool FileStateStore::readBool(std::string_view key) {
  const Json value = valueOf(file_, key);
  return value.is_boolean() && value.get<bool>();
}

void FileStateStore::writeBool(std::string_view key, bool value) { store(file_, key, Json(value)); }

std::vector<MemorySample> FileStateStore::readSamples(std::string_view key) {
  const Json value = valueOf(file_, key);
  if (!value.is_array()) return {};
  std::vector<MemorySample> samples;
  for (const auto& element : value) {
    if (!element.is_object()) return {};
    MemorySample sample;
    for (const auto& [name, number] : element.items()) {
      if (!number.is_number()) return {};
      sample[name] = number.get<double>();
    }
    samples.push_back(std::move(sample));
  }
  return samples;
}

void FileStateStore::writeSamples(std::string_view key, const std::vector<MemorySample>& samples) {
  Json list = Json::array();
  for (const auto& sample : samples) list.push_back(Json(sample));
  store(file_, key, std::move(list));
}

void updateSeenList(StateStore& store, std::string_view key, const std::vector<std::string>& seen,
                    std::size_t limit) {
  std::set<std::string> all;
  for (auto& entry : store.readStrings(key)) all.insert(std::move(entry));
  all.insert(seen.begin(), seen.end());
  // std::set orders by bytes, which for UTF-8 is code-point order.
  std::vector<std::string> list(all.begin(), all.end());
  if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
  store.writeStrings(key, list);
}

}  // namespace vesk

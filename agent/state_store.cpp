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

}  // namespace

FileStateStore::FileStateStore(std::filesystem::path file) : file_(std::move(file)) {}

FileStateStore::~FileStateStore() = default;

Json& FileStateStore::document() {
  if (!document_) document_ = std::make_unique<Json>(loadDocument(file_));
  return *document_;
}

const Json* FileStateStore::valueOf(std::string_view key) {
  const Json& all = document();
  const auto found = all.find(key);
  return found == all.end() ? nullptr : &*found;
}

void FileStateStore::store(std::string_view key, Json value) {
  document()[std::string(key)] = std::move(value);
  changed_ = true;
}

void FileStateStore::save() {
  if (!changed_) return;
  if (createFolders(file_.parent_path(), 0700)) return;
  const std::string text = document().dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!replaceFileAtomically(file_, text, 0600)) changed_ = false;
}

std::vector<std::string> FileStateStore::readStrings(std::string_view key) {
  const Json* value = valueOf(key);
  if (value == nullptr || !value->is_array()) return {};
  std::vector<std::string> strings;
  strings.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) return {};
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

void FileStateStore::writeStrings(std::string_view key, const std::vector<std::string>& values) {
  store(key, Json(values));
}

bool FileStateStore::readBool(std::string_view key) {
  const Json* value = valueOf(key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

void FileStateStore::writeBool(std::string_view key, bool value) { store(key, Json(value)); }

std::vector<MemorySample> FileStateStore::readSamples(std::string_view key) {
  const Json* value = valueOf(key);
  if (value == nullptr || !value->is_array()) return {};
  std::vector<MemorySample> samples;
  for (const auto& element : *value) {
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
  store(key, std::move(list));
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

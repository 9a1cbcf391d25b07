/*
 * Keeps string preferences in a JSON file and holds no copy in memory: every read loads the file
 * again, and a change loads, edits and saves the whole map. The helpers take no lock themselves,
 * so the public methods hold the mutex around the full sequence.
 */
#include "app/reporting/preferences_store.h"

#include <map>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/small_file.h"
#include "common/utf8.h"

namespace vesk {
namespace {

using Values = std::map<std::string, std::string, std::less<>>;

// Far beyond what a handful of short strings needs; anything bigger is not ours.
constexpr std::size_t kMaxFileSize = 1 << 20;

Values load(const std::filesystem::path& file) {
  Values values;
  const auto bytes = readFileUpTo(file, kMaxFileSize);
  if (!bytes) return values;
  // With exceptions off, malformed text comes back as a discarded value, tested next.
  const auto object = nlohmann::json::parse(*bytes, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return values;
  for (const auto& [key, value] : object.items()) {
    // From {"a":"x","b":1} only "a" is loaded, so the next save writes the file without "b".
    if (value.is_string()) values.emplace(key, value.get<std::string>());
  }
  return values;
}

std::error_code save(const std::filesystem::path& file, const Values& values) {
  // The folder has to exist before the file can be put in it.
  if (const auto error = createFolders(file.parent_path(), 0700)) return error;
  const nlohmann::json object(values);
  // Strings are checked to be UTF-8 on their way in; `replace` only keeps
  // dump from ever throwing.
  const auto text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return replaceFileAtomically(file, text, 0600);
}

}  // namespace

std::optional<std::string> FilePreferencesStore::string(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto values = load(file_);
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

std::error_code FilePreferencesStore::setString(std::string_view key, std::string_view value) {
  // Checked before anything is loaded, so a rejected key or value leaves the file untouched.
  if (!isValidUtf8(key) || !isValidUtf8(value)) return std::make_error_code(std::errc::illegal_byte_sequence);
  const std::lock_guard lock(mutex_);
  auto values = load(file_);
  values.insert_or_assign(std::string(key), std::string(value));
  return save(file_, values);
}

std::error_code FilePreferencesStore::remove(std::string_view key) {
  const std::lock_guard lock(mutex_);
  auto values = load(file_);
  const auto found = values.find(key);
  // Removing an absent key succeeds without writing.
  if (found == values.end()) return {};
  values.erase(found);
  return save(file_, values);
}

}  // namespace vesk

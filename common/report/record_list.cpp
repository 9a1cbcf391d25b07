#include "common/report/record_list.h"

#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace vesk {

std::string encodeRecordList(const std::vector<Record>& records) {
  try {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : records) {
      nlohmann::json object = nlohmann::json::object();
      // Clean-up can make two keys equal; the first in byte order is kept.
      for (const auto& [key, value] : record) object.emplace(sanitizeUtf8(key), sanitizeUtf8(value));
      list.push_back(std::move(object));
    }
    return list.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    // Only allocation can fail here; an empty list keeps the metric well-formed.
    return "[]";
  }
}

}  // namespace vesk

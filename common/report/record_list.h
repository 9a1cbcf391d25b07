#pragma once

#include <map>
#include <string>
#include <vector>

namespace vesk {

// A list of records carried inside one metric ("events", "crashedApps",
// "connections"): compact JSON, an array of objects with string values.
using Record = std::map<std::string, std::string>;
std::string encodeRecordList(const std::vector<Record>& records);

}  // namespace vesk

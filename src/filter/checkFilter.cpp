#include <relay/us_container/MicroServicesContainer.h>

#include "core/log.h"

#include <cppmicroservices/AnyMap.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace relay::us_container {

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
namespace severity = bedrock::log::severity;

bool hasRequiredEntry(const FilterTable& filterTable) {
  return std::any_of(filterTable.begin(), filterTable.end(),
                     [](const FilterTable::value_type& entry) { return entry.second.second; });
}

// The text that Any::ToString gives for `value`. A string's text is the string itself, so it is
// read in place instead of being copied through a stream; `storage` holds any other conversion.
std::string_view textOf(const Any& value, std::string& storage) {
  if (value.Type() == typeid(std::string)) {
    return cppmicroservices::ref_any_cast<std::string>(value);
  }
  storage = value.ToString();
  return storage;
}

// Every attribute that the element shares with the table has the table's text. Each value is
// converted before its key is looked up, so a value that cannot be converted fails the call
// whether or not the table knows its key.
bool valuesAgree(const AnyMap& element, const FilterTable& filterTable) {
  std::string storage;
  for (const auto& [key, value] : element) {
    const std::string_view text = textOf(value, storage);
    const auto expected = filterTable.find(key);
    if (expected != filterTable.end() && text != expected->second.first) {
      return false;
    }
  }
  return true;
}

// One required attribute of the table present in the element suffices; presence follows the
// element map's own key comparison.
bool carriesRequired(const AnyMap& element, const FilterTable& filterTable) {
  bool anyRequired = false;
  for (const auto& [key, expected] : filterTable) {
    if (!expected.second) {
      continue;
    }
    if (element.count(key) != 0) {
      return true;
    }
    anyRequired = true;
  }
  return !anyRequired;
}

bool evaluate(const Any& filters, const FilterTable& filterTable, const std::string& name) {
  const auto json = [&filters](std::ostream& out) { out << filters.ToJSON(false); };

  if (filters.Type() != typeid(std::vector<Any>)) {
    if (!filters.Empty()) {
      detail::log(severity::warning, name, ": unexpected type for filters: ", json);
    }
    if (hasRequiredEntry(filterTable)) {
      detail::log(severity::trace, name, ": empty filter is missing required attribute");
      return false;
    }
    detail::log(severity::trace, name, ": empty filter does match");
    return true;
  }

  detail::log(severity::trace, name, ": filters: ", json);
  for (const Any& element : cppmicroservices::ref_any_cast<std::vector<Any>>(filters)) {
    if (element.Type() != typeid(AnyMap)) {
      detail::log(severity::warning, name, ": invalid filter, skipping it.");
      continue;
    }
    const auto& map = cppmicroservices::ref_any_cast<AnyMap>(element);
    if (valuesAgree(map, filterTable) && carriesRequired(map, filterTable)) {
      detail::log(severity::trace, name, ": filter does match");
      return true;
    }
  }
  detail::log(severity::trace, name, ": filter does not match");
  return false;
}

} // namespace

bool checkFilter(const Any& filters, const FilterTable& filterTable, const std::string& name) {
  try {
    return evaluate(filters, filterTable, name);
  } catch (...) {
    // The answer on an error is to pass, even when the error line itself cannot be written.
    try {
      detail::log(severity::warning, name, ": error checking relayFilters from bundle");
    } catch (...) {
    }
    return true;
  }
}

} // namespace relay::us_container

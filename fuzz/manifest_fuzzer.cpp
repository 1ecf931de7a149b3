// The in-tree framework's manifest parser. Parsing may only fail with std::runtime_error; what
// parses is walked as the container walks headers (text and JSON forms, compound keys, the
// filter list through checkFilter), and its JSON text must parse again where its keys allow.
#include "quiet_log.h"

#include "manifest/manifest_parser.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;

// Whether a key comes out of ToJSON as valid JSON text: like the installed framework, ToJSON writes
// map keys without escaping them.
bool plainKey(const std::string& key) {
  for (const char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
  }
  return true;
}

// Whether `value`'s JSON text can parse again: every number finite (JSON has no text for the
// others) and every map key plain.
bool reparsable(const Any& value) {
  if (value.Type() == typeid(double)) {
    return std::isfinite(cppmicroservices::any_cast<double>(value));
  }
  if (value.Type() == typeid(std::vector<Any>)) {
    for (const auto& element : cppmicroservices::ref_any_cast<std::vector<Any>>(value)) {
      if (!reparsable(element)) {
        return false;
      }
    }
  }
  if (value.Type() == typeid(AnyMap)) {
    for (const auto& [key, member] : cppmicroservices::ref_any_cast<AnyMap>(value)) {
      if (!plainKey(key) || !reparsable(member)) {
        return false;
      }
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  relay::fuzz::enableDiscardedLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  AnyMap headers;
  try {
    headers = cppmicroservices::detail::parseManifest(text);
  } catch (const std::runtime_error&) {
    return 0;
  }

  const Any whole(headers);
  (void)whole.ToString();
  const std::string json = whole.ToJSON(false);
  (void)whole.ToJSON(true);
  for (const char* key : {"bundle.symbolic_name", "ax.component.name", "ax.relayFilters.0", "AX.COMPONENT"}) {
    (void)headers.AtCompoundKey(key, Any()).ToStringNoExcept();
  }
  const Any filters = headers.AtCompoundKey("ax.relayFilters", Any());
  for (const auto& table :
       {relay::us_container::FilterTable{}, relay::us_container::FilterTable{{"os", {"linux", true}}}}) {
    relay::us_container::checkFilter(filters, table, "fuzz");
  }

  if (reparsable(whole)) {
    try {
      (void)cppmicroservices::detail::parseManifest(json);
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "the headers' own JSON text does not parse: %s\n%s\n", error.what(), json.c_str());
      std::abort();
    }
  }
  return 0;
}

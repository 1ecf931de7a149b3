// The in-tree framework's LDAP filter parser and matcher. The input up to its first NUL byte is
// the filter text; JSON after the NUL gives the properties to match (see any_from_json.h),
// otherwise a fixed set of every kind of property value is used. Parsing may only fail with
// std::invalid_argument; whatever parses must match without failing, and its own text must
// parse again to the same answers.
#include "any_from_json.h"

#include "ldap/ldap_filter.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/ServiceProperties.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using cppmicroservices::ServiceProperties;
using cppmicroservices::detail::LdapFilter;

ServiceProperties fixedProperties() {
  return ServiceProperties{
      {"objectclass", Any(std::vector<std::string>{"a::B", "c::D"})},
      {"service.id", Any(7L)},
      {"service.ranking", Any(3)},
      {"name", Any(std::string("Foo Bar"))},
      {"paren", Any(std::string("a(b)"))},
      {"flag", Any(true)},
      {"ratio", Any(1.5)},
      {"small", Any(0.1f)},
      {"negative", Any(-5)},
      {"big", Any(std::numeric_limits<std::uint64_t>::max())},
      {"letter", Any('x')},
      {"list", Any(std::vector<Any>{Any(1), Any(std::string("x")), Any(std::vector<Any>{Any(true)})})},
      {"set", Any(std::set<std::string>{"s", "t"})},
      {"map", Any(AnyMap(AnyMap::ORDERED_MAP, {{"k", Any(std::string("v"))}}))},
      {"empty", Any()},
  };
}

ServiceProperties propertiesFrom(const std::string& json) {
  ServiceProperties properties;
  const auto document = relay::fuzz::parseOrDiscard(json);
  if (document.is_object()) {
    for (const auto& [key, value] : document.items()) {
      properties.emplace(key, relay::fuzz::toAny(value));
    }
  }
  return properties;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string text = input.substr(0, nul);
  static const ServiceProperties fixed = fixedProperties();
  const ServiceProperties properties =
      nul == std::string::npos ? fixed : propertiesFrom(input.substr(nul + 1));
  AnyMap map(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  for (const auto& [key, value] : properties) {
    map.emplace(key, value);
  }

  std::optional<LdapFilter> filter;
  try {
    filter = LdapFilter::parse(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  const bool matchesProperties = filter->match(properties);
  const bool matchesMap = filter->match(map);
  (void)filter->serviceIdEquality();

  const LdapFilter again = LdapFilter::parse(filter->text());
  if (again.match(properties) != matchesProperties || again.match(map) != matchesMap) {
    fail("a filter parsed from its own text gives other answers");
  }
  return 0;
}

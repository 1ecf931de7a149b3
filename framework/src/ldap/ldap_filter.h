#pragma once

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/ServiceProperties.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace cppmicroservices::detail {

// Exported so that tests and fuzzers linked against the library can reach it.
/// A parsed LDAP filter such as "(&(objectclass=a::B)(!(rank>=3)))", matched against properties.
///
/// Attribute names ignore ASCII case. Values compare by the property's type: numbers as numbers,
/// bools against "true"/"false" in any case, strings exactly (substring patterns with '*' too);
/// "~=" compares ignoring case and white space. A property holding a std::vector<std::string> or
/// std::vector<Any> matches when one of its elements does. Copies share the parsed tree.
class US_Framework_EXPORT LdapFilter {
public:
  /// Deeper nesting of '&', '|' and '!' is rejected so that parsing never exhausts the stack.
  static constexpr std::size_t kMaxDepth = 256;

  /// Throws std::invalid_argument naming the filter, the fault and its position (empty text included).
  static LdapFilter parse(const std::string& text);

  bool match(const ServiceProperties& properties) const;
  bool match(const AnyMap& properties) const;
  /// As match, but an attribute finds only a key spelt exactly like it.
  bool matchCase(const AnyMap& properties) const;

  /// N when the whole filter is "(service.id=N)" with an integer N, so a look-up need not scan.
  std::optional<long> serviceIdEquality() const;

  const std::string& text() const { return text_; }
  /// The parsed filter written back with only the needed escapes and no spaces around its parts,
  /// so that two texts of one filter give the same.
  std::string canonicalText() const;

  struct Node;

private:
  LdapFilter(std::string text, std::shared_ptr<const Node> root);

  std::string text_;
  std::shared_ptr<const Node> root_;
};

} // namespace cppmicroservices::detail

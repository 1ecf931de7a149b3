#pragma once

#include <string>

namespace cppmicroservices::detail {

/// A global-namespace interface is the same interface when named with leading colons ("::IFoo"),
/// in registrations and look-ups alike, as with the installed framework; a name of colons only
/// stays as it is.
inline std::string withoutLeadingColons(const std::string& name) {
  const auto first = name.find_first_not_of(':');
  return first == std::string::npos ? name : name.substr(first);
}

} // namespace cppmicroservices::detail

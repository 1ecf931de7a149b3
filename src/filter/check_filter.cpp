#include <relay/us_container/MicroServicesContainer.h>

#include "core/log.h"
#include "filter/filter_walk.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace relay::us_container {

namespace {

namespace severity = bedrock::log::severity;

// The value's JSON text, written only once the record is known to be taken.
auto json(const cppmicroservices::Any& value) {
  return [&value](std::ostream& out) { out << value.ToJSON(false); };
}

// Writes the walk's decisions under the bundle's or service's name.
class LoggingObserver {
public:
  static constexpr bool exhaustive = false;

  explicit LoggingObserver(const std::string& name) : m_name(name) {}

  void wrongKind(const cppmicroservices::Any& filters) {
    detail::log(severity::warning, m_name, ": unexpected type for filters: ", json(filters));
  }
  void absent(bool requiredMissing) {
    if (requiredMissing) {
      detail::log(severity::trace, m_name, ": empty filter is missing required attribute");
    } else {
      detail::log(severity::trace, m_name, ": empty filter does match");
    }
  }
  void list(const cppmicroservices::Any& filters) {
    detail::log(severity::trace, m_name, ": filters: ", json(filters));
  }
  void skipped(std::size_t, const cppmicroservices::Any&, bool) {
    detail::log(severity::warning, m_name, ": invalid filter, skipping it.");
  }
  void element(std::size_t, const cppmicroservices::Any&, bool) {}
  void attribute(std::size_t, const std::string&, std::string_view, const FilterTable::value_type*, bool) {}
  void attributeError(std::size_t, const std::string&, const char*, bool) {}
  void differs(std::size_t, bool) {}
  void required(std::size_t, const std::string*, bool) {}
  void matched(std::size_t, bool) { detail::log(severity::trace, m_name, ": filter does match"); }
  void noMatch() { detail::log(severity::trace, m_name, ": filter does not match"); }
  void failed(const char*) {
    // The answer on an error is to pass, even when the error line itself cannot be written.
    try {
      detail::log(severity::warning, m_name, ": error checking relayFilters from bundle");
    } catch (...) {
    }
  }

private:
  const std::string& m_name;
};

} // namespace

bool checkFilter(const cppmicroservices::Any& filters, const FilterTable& filterTable,
                 const std::string& name) {
  LoggingObserver observer(name);
  return detail::walkFilter(filters, filterTable, observer);
}

} // namespace relay::us_container

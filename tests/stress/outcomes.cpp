/*
 * Sorts the exceptions that container calls throw into expected refusals and faults, and keeps
 * both for the report after a run. Worker threads may report at the same time, so one mutex guards
 * the tally and the fault list, and readers get copies.
 */
#include "outcomes.h"

#include <sstream>
#include <stdexcept>
#include <system_error>

namespace relay::test {

// Derived classes must be tested before their bases: std::system_error is a std::runtime_error,
// and std::invalid_argument is a std::logic_error. A std::out_of_range, which has no test of its
// own, comes out as "std::logic_error".
std::string kindOf(const std::exception& error) {
  if (dynamic_cast<const std::system_error*>(&error) != nullptr) {
    return "std::system_error";
  }
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
    return "std::invalid_argument";
  }
  if (dynamic_cast<const std::logic_error*>(&error) != nullptr) {
    return "std::logic_error";
  }
  if (dynamic_cast<const std::runtime_error*>(&error) != nullptr) {
    return "std::runtime_error";
  }
  return "std::exception";
}

// The whole message must match, so a framework that words it differently turns the refusal into a
// fault.
bool isRefusalOfAGoneService(const std::exception& error) {
  const std::string what = error.what();
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
    return what == "The service is unregistered" ||
           what == "Default constructed ServiceReference is not a valid input to GetService()";
  }
  return dynamic_cast<const std::logic_error*>(&error) != nullptr && what == "Service is unregistered";
}

void Outcomes::failed(const std::string& call, const std::exception& error) {
  const std::string kind = kindOf(error);
  const std::string what = error.what();
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Messages that share their first 80 characters are counted together; the fault list keeps the
  // full text.
  ++m_tally[call + ": " + kind + ": " + what.substr(0, 80)];
  if (!isRefusalOfAGoneService(error)) {
    m_faults.push_back(call + " threw " + kind + ": " + what);
  }
}

void Outcomes::failedUnknown(const std::string& call) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_faults.push_back(call + " threw something that is not a std::exception");
}

std::vector<std::string> Outcomes::faultList() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_faults;
}

std::string Outcomes::summary() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  std::ostringstream out;
  for (const auto& [what, count] : m_tally) {
    out << "  " << count << " x " << what << "\n";
  }
  return out.str();
}

} // namespace relay::test

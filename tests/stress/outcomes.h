#pragma once

#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace relay::test {

/// The name of the most specific standard exception class, of those a call here may throw, that
/// `error` belongs to.
std::string kindOf(const std::exception& error);

/// The refusals that a call may meet here, all from the framework about a service that another
/// thread unregistered meanwhile, each worded by each framework its own way: GetService after the
/// query found the service, and (the real framework) Bundle::GetRegisteredServices meeting a
/// registration that goes while it lists them. The framework's exception passes through to the
/// caller.
bool isRefusalOfAGoneService(const std::exception& error);

/// How the calls ended, across threads. Any exception but those refusals is a fault: a lock that
/// cannot be taken, a wait that timed out, or anything the container should have prevented.
class Outcomes {
public:
  void failed(const std::string& call, const std::exception& error);
  void failedUnknown(const std::string& call);
  std::vector<std::string> faultList() const;
  /// One line for each kind of exception a call threw, with how often.
  std::string summary() const;

private:
  mutable std::mutex m_mutex;
  std::map<std::string, unsigned> m_tally;
  std::vector<std::string> m_faults;
};

} // namespace relay::test

#pragma once

#include <string>
#include <vector>

namespace ev_test {

/// Offered by ev_provider and by the tests' own registrations; "ev.name" names each one.
struct IGreeter {
  virtual ~IGreeter() = default;
  virtual std::string greet() const = 0;
};

/// Registered by ev_consumer: what its tracker and its filtered listener saw.
struct IConsumerLog {
  virtual ~IConsumerLog() = default;
  /// "<event type> <ev.name>" for each service event its listener heard.
  virtual std::vector<std::string> events() const = 0;
  /// "added|modified|removed <ev.name>" for each call its tracker's customizer had.
  virtual std::vector<std::string> customizer() const = 0;
  /// The ev.name of each tracked greeter, in the tracker's order.
  virtual std::vector<std::string> tracked() const = 0;
  /// The greeting of the tracker's best service, or "" when it tracks none.
  virtual std::string best() const = 0;
  virtual int trackingCount() const = 0;
};

} // namespace ev_test

namespace ev_test {

/// Registered by ev_prototype beside its prototype-scoped IGreeter: how many greeters its
/// factory made and how many it got back.
struct IPrototypeCounts {
  virtual ~IPrototypeCounts() = default;
  virtual int made() const = 0;
  virtual int returned() const = 0;
};

} // namespace ev_test

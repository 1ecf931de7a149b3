#pragma once

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleEvent.h>
#include <cppmicroservices/ServiceEvent.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace relay::test {

/// The lines a listener writes, safe to write from any thread.
class EventLog {
public:
  void add(std::string line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

/// "<type> <bundle's symbolic name>", e.g. "STARTED fw_provider".
inline std::string describeEvent(const cppmicroservices::BundleEvent& event) {
  std::ostringstream line;
  line << event.GetType() << " " << event.GetBundle().GetSymbolicName();
  return line.str();
}

/// "<type> <ev.name or fw.name property>", e.g. "REGISTERED hello".
inline std::string describeEvent(const cppmicroservices::ServiceEvent& event) {
  const auto reference = event.GetServiceReference();
  auto name = reference.GetProperty("ev.name");
  if (name.Empty()) {
    name = reference.GetProperty("fw.name");
  }
  std::ostringstream line;
  line << event.GetType() << " " << (name.Empty() ? std::string("?") : name.ToString());
  return line.str();
}

} // namespace relay::test

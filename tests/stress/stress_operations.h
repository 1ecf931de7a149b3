#pragma once

#include "outcomes.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceReference.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace relay::test {

/// What the worker threads share: the container, the values they pick from, and what they used.
struct Shared {
  relay::us_container::MicroServicesContainer& container;
  cppmicroservices::BundleContext context;
  std::vector<std::string> bundleNames;
  std::vector<std::string> locations;
  std::vector<relay::us_container::FilterTable> tables;
  Outcomes outcomes;
  std::mutex loadedMutex;
  std::set<std::string> loadNames;
  std::set<std::string> interruptedNames;
  std::atomic<bool> reloadInterrupted{false};
};

/// One worker's view while it makes a call: random picks from the shared values.
class Call {
public:
  Call(Shared& state, std::mt19937& engine) : m_shared(state), m_random(engine) {}

  relay::us_container::MicroServicesContainer& container() { return m_shared.container; }
  const std::string& bundleName();
  const std::string& location();
  const relay::us_container::FilterTable& table();
  std::vector<std::string> bundleNames();

  /// A name to load or unload by; names used to load are remembered, so that every hold the
  /// container takes can be found again by a name at the end.
  std::string serviceName();
  std::vector<std::string> serviceNames();

  cppmicroservices::Bundle anyBundle();
  /// An empty reference when nothing is registered; the call is then passed over.
  cppmicroservices::ServiceReferenceU anyReference();
  unsigned indent();
  /// A load that an exception ends may leave holds under a name it had not yet remembered.
  void interruptedLoad(const std::vector<std::string>& names);
  void interruptedReload();

private:
  template <class T> const T& pick(const std::vector<T>& values);
  template <class Make> std::vector<std::string> several(Make make);

  Shared& m_shared;
  std::mt19937& m_random;
};

struct Operation {
  const char* name;
  unsigned weight;
  std::function<void(Call&)> run;
};

/// Every public method of the container; starts and loads weigh more, so that the container has
/// something recorded and held most of the time.
const std::vector<Operation>& operations();

} // namespace relay::test

#include "stress_operations.h"

#include "callback_hook.h"

#include <test_interfaces/st_services.h>

#include <relay/us_container/held_services.h>

#include <algorithm>
#include <sstream>
#include <typeinfo>
#include <utility>

namespace relay::test {

namespace {

using relay::us_container::FilterTable;
using Texts = std::vector<std::string>;

} // namespace

template <class T> const T& Call::pick(const std::vector<T>& values) {
  return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(m_random)];
}

template <class Make> Texts Call::several(Make make) {
  Texts names(std::uniform_int_distribution<std::size_t>(0, 3)(m_random));
  std::generate(names.begin(), names.end(), make);
  return names;
}

const std::string& Call::bundleName() {
  return pick(m_shared.bundleNames);
}

const std::string& Call::location() {
  return pick(m_shared.locations);
}

const FilterTable& Call::table() {
  return pick(m_shared.tables);
}

Texts Call::bundleNames() {
  return several([this] { return bundleName(); });
}

std::string Call::serviceName() {
  static const Texts fixed{"st::Plain",
                           "st::Caller",
                           "st::Released",
                           "st::Released",
                           "(objectclass=st::Plain)",
                           "(st.kind=factory)",
                           "(|(st.kind=plain)(st.kind=user))",
                           "",
                           "no::Such"};
  std::string name =
      std::uniform_int_distribution<int>(0, 3)(m_random) == 0
          ? "(service.id=" + std::to_string(std::uniform_int_distribution<int>(1, 80)(m_random)) + ")"
          : pick(fixed);
  const std::lock_guard<std::mutex> lock(m_shared.loadedMutex);
  m_shared.loadNames.insert(name);
  return name;
}

Texts Call::serviceNames() {
  return several([this] { return serviceName(); });
}

cppmicroservices::Bundle Call::anyBundle() {
  const auto bundles = m_shared.context.GetBundles();
  return bundles.empty() ? cppmicroservices::Bundle() : pick(bundles);
}

cppmicroservices::ServiceReferenceU Call::anyReference() {
  const auto references = m_shared.context.GetServiceReferences(std::string(), std::string());
  return references.empty() ? cppmicroservices::ServiceReferenceU() : pick(references);
}

unsigned Call::indent() {
  return std::uniform_int_distribution<unsigned>(0, 8)(m_random);
}

void Call::interruptedLoad(const Texts& names) {
  const std::lock_guard<std::mutex> lock(m_shared.loadedMutex);
  m_shared.interruptedNames.insert(names.begin(), names.end());
}

void Call::interruptedReload() {
  m_shared.reloadInterrupted = true;
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> all{
      {"startAllBundles", 2, [](Call& c) { c.container().startAllBundles(); }},
      {"startBundles(table)", 2, [](Call& c) { c.container().startBundles(c.table()); }},
      {"startBundles(names)", 2, [](Call& c) { c.container().startBundles(c.bundleNames()); }},
      {"startBundle", 3, [](Call& c) { c.container().startBundle(c.bundleName()); }},
      {"stopAllBundles", 1, [](Call& c) { c.container().stopAllBundles(); }},
      {"stopBundles", 1, [](Call& c) { c.container().stopBundles(c.bundleNames()); }},
      {"stopBundle", 2, [](Call& c) { c.container().stopBundle(c.bundleName()); }},
      {"restartBundle", 2, [](Call& c) { c.container().restartBundle(c.location()); }},
      {"reload", 1,
       [](Call& c) {
         try {
           c.container().reload();
         } catch (...) {
           c.interruptedReload();
           throw;
         }
       }},
      {"unload", 1, [](Call& c) { c.container().unload(); }},
      {"loadAllServices", 2, [](Call& c) { c.container().loadAllServices(); }},
      {"loadServices(table)", 2, [](Call& c) { c.container().loadServices(c.table()); }},
      {"loadServices(names)", 2,
       [](Call& c) {
         const Texts names = c.serviceNames();
         try {
           c.container().loadServices(names);
         } catch (...) {
           c.interruptedLoad(names);
           throw;
         }
       }},
      {"loadService", 3,
       [](Call& c) {
         const std::string name = c.serviceName();
         try {
           c.container().loadService(name);
         } catch (...) {
           c.interruptedLoad({name});
           throw;
         }
       }},
      {"unloadAllServices", 1,
       [](Call& c) {
         const ReleasingAtTopLevel releasing;
         c.container().unloadAllServices();
       }},
      {"unloadServices", 1,
       [](Call& c) {
         const Texts names = c.serviceNames();
         const ReleasingAtTopLevel releasing;
         c.container().unloadServices(names);
       }},
      {"unloadService", 2,
       [](Call& c) {
         const std::string name = c.serviceName();
         const ReleasingAtTopLevel releasing;
         c.container().unloadService(name);
       }},
      {"heldServices", 1,
       [](Call& c) {
         for (const auto& held : relay::us_container::heldServices(c.container(), c.serviceName())) {
           if (held.service) {
             static_cast<void>(held.service->size());
           }
         }
       }},
      {"heldServicesAs", 1,
       [](Call& c) {
         for (const auto& plain :
              relay::us_container::heldServicesAs<st::Plain>(c.container(), c.serviceName())) {
           const st::Plain& object = *plain;
           static_cast<void>(typeid(object).name());
         }
       }},
      {"listManuallyLoadedBundles", 1, [](Call& c) { c.container().listManuallyLoadedBundles(); }},
      {"listManuallyLoadedServices", 1, [](Call& c) { c.container().listManuallyLoadedServices(); }},
      {"getMicroServicesString", 1, [](Call& c) { c.container().getMicroServicesString(); }},
      {"printAllBundles(stream)", 1,
       [](Call& c) {
         std::stringstream out;
         c.container().printAllBundles(out);
       }},
      {"printAllBundles()", 1, [](Call& c) { std::as_const(c.container()).printAllBundles(); }},
      {"printBundleProperties", 1,
       [](Call& c) { std::as_const(c.container()).printBundleProperties(c.location()); }},
      {"printAllServices(stream)", 1,
       [](Call& c) {
         std::stringstream out;
         c.container().printAllServices(out);
       }},
      {"printAllServices()", 1, [](Call& c) { std::as_const(c.container()).printAllServices(); }},
      {"printBundleServices(stream, bundle)", 1,
       [](Call& c) {
         std::stringstream out;
         c.container().printBundleServices(out, c.anyBundle());
       }},
      {"printBundleServices(location, indent)", 1,
       [](Call& c) { std::as_const(c.container()).printBundleServices(c.location(), c.indent()); }},
      {"printBundleServices(bundle, indent)", 1,
       [](Call& c) { std::as_const(c.container()).printBundleServices(c.anyBundle(), c.indent()); }},
      {"printService(stream, reference)", 1,
       [](Call& c) {
         auto reference = c.anyReference();
         if (reference) {
           std::stringstream out;
           c.container().printService(out, reference);
         }
       }},
      {"printService(reference)", 1,
       [](Call& c) {
         auto reference = c.anyReference();
         if (reference) {
           std::as_const(c.container()).printService(reference);
         }
       }},
      {"printServiceProperties", 1, [](Call& c) { c.container().printServiceProperties(c.serviceName()); }},
  };
  return all;
}

} // namespace relay::test

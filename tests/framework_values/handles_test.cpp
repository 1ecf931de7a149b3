#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleVersion.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/FrameworkConfig.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/IllegalStateException.h>
#include <cppmicroservices/ListenerToken.h>
#include <cppmicroservices/ServiceFactory.h>
#include <cppmicroservices/ServiceInterface.h>
#include <cppmicroservices/ServiceReference.h>
#include <cppmicroservices/ServiceRegistration.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

namespace {

using cppmicroservices::Bundle;
using cppmicroservices::BundleContext;
using cppmicroservices::FrameworkEvent;
using cppmicroservices::ServiceReferenceU;
using cppmicroservices::ServiceRegistrationU;

struct IThing {
  virtual ~IThing() = default;
};
struct Thing : IThing {};

template <class T> std::string text(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

std::string typeName(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 ? name.get() : type.name();
}

// What a call gives: its result text, or "!", the exception's type and its message.
std::string outcome(const std::function<std::string()>& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return "!" + typeName(typeid(e)) + ": " + e.what();
  }
}

struct Case {
  const char* call;
  std::function<std::string()> run;
  std::string expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& row : cases) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(outcome(row.run), row.expected);
  }
}

const std::string invalidBundle = "!std::invalid_argument: invalid bundle";
const std::string invalidRegistration = "!std::logic_error: ServiceRegistrationBase object invalid";

TEST(InvalidHandles, DefaultConstructedObjectsAnswerOrRefuse) {
  check({
      {"Bundle: bool", [] { return text(static_cast<bool>(Bundle())); }, "0"},
      {"Bundle: GetState", [] { return text(Bundle().GetState()); }, invalidBundle},
      {"Bundle: GetLocation", [] { return Bundle().GetLocation(); }, invalidBundle},
      {"Bundle: Start",
       [] {
         Bundle().Start();
         return std::string("started");
       },
       invalidBundle},
      {"Bundle: operator<<", [] { return text(Bundle()); }, invalidBundle},
      {"Bundle: hash", [] { return text(std::hash<Bundle>()(Bundle())); }, invalidBundle},
      {"Bundle: == and <", [] { return text(Bundle() == Bundle()) + text(Bundle() < Bundle()); }, "10"},
      {"BundleContext: bool", [] { return text(static_cast<bool>(BundleContext())); }, "0"},
      {"ServiceReferenceU: bool and ==",
       [] {
         return text(static_cast<bool>(ServiceReferenceU())) +
                text(ServiceReferenceU() == ServiceReferenceU());
       },
       "01"},
      {"ServiceReferenceU: GetBundle",
       [] { return text(static_cast<bool>(ServiceReferenceU().GetBundle())); }, "0"},
      {"ServiceReferenceU: GetUsingBundles",
       [] { return text(ServiceReferenceU().GetUsingBundles().size()); },
       "!std::system_error: " + std::make_error_code(std::errc::operation_not_permitted).message()},
      {"ServiceReferenceU: operator<<", [] { return text(ServiceReferenceU()); },
       "Invalid service reference"},
      {"ServiceRegistrationU: bool", [] { return text(static_cast<bool>(ServiceRegistrationU())); }, "0"},
      {"ServiceRegistrationU: GetReference", [] { return text(ServiceRegistrationU().GetReference()); },
       invalidRegistration},
      {"ServiceRegistrationU: Unregister",
       [] {
         ServiceRegistrationU().Unregister();
         return std::string("done");
       },
       invalidRegistration},
      {"ServiceRegistrationU: SetProperties",
       [] {
         ServiceRegistrationU().SetProperties({});
         return std::string("done");
       },
       invalidRegistration},
      {"ServiceRegistrationU: < and ==",
       [] {
         return text(ServiceRegistrationU() < ServiceRegistrationU()) +
                text(ServiceRegistrationU() == ServiceRegistrationU());
       },
       "01"},
      {"ServiceRegistrationU: operator<<", [] { return text(ServiceRegistrationU()); },
       "cppmicroservices::ServiceRegistrationBase object"},
      {"FrameworkEvent: bool and <<",
       [] { return text(static_cast<bool>(FrameworkEvent())) + text(FrameworkEvent()); }, "0NONE"},
  });
}

#if defined(RELAY_VALUES_IN_TREE_FRAMEWORK)
// The installed framework crashes on these; the in-tree one refuses.
TEST(InvalidHandles, ADefaultConstructedReferenceRefusesItsProperties) {
  check({
      {"GetProperty", [] { return ServiceReferenceU().GetProperty("x").ToJSON(); },
       "!std::invalid_argument: The service reference is invalid"},
      {"GetPropertyKeys", [] { return text(ServiceReferenceU().GetPropertyKeys().size()); },
       "!std::invalid_argument: The service reference is invalid"},
  });
}
#endif

TEST(HandleTexts, StatesAndEventTypesOutsideTheEnumerationsAndEventText) {
  check({
      {"state 0", [] { return "[" + text(static_cast<Bundle::State>(0)) + "]"; }, "[]"},
      {"state 0x22", [] { return "[" + text(static_cast<Bundle::State>(0x22)) + "]"; }, "[]"},
      {"state ACTIVE", [] { return text(Bundle::STATE_ACTIVE); }, "ACTIVE"},
      {"event type 4", [] { return text(static_cast<FrameworkEvent::Type>(4)); },
       "Unknown bundle event type (4)"},
      {"event type WAIT_TIMEDOUT", [] { return text(FrameworkEvent::FRAMEWORK_WAIT_TIMEDOUT); },
       "WAIT_TIMEDOUT"},
      {"event of an invalid bundle",
       [] { return text(FrameworkEvent(FrameworkEvent::FRAMEWORK_ERROR, Bundle(), "m")); }, invalidBundle},
      {"event accessors of an invalid bundle",
       [] {
         const FrameworkEvent event(FrameworkEvent::FRAMEWORK_INFO, Bundle(), "m");
         return text(static_cast<bool>(event)) + text(static_cast<bool>(event.GetBundle())) +
                event.GetMessage();
       },
       "10m"},
  });
}

class HandlesTest : public relay::test::FrameworkTest {
protected:
  relay::test::BundleDir dir;
};

TEST_F(HandlesTest, EventTextNamesTypeMessageBundleAndException) {
  const std::string system = text(static_cast<Bundle>(framework));
  check({
      {"with a std::exception",
       [&] {
         return text(FrameworkEvent(FrameworkEvent::FRAMEWORK_ERROR, framework, "msg",
                                    std::make_exception_ptr(std::runtime_error("boom"))));
       },
       "ERROR\n msg\n " + system + "\n Exception: boom"},
      {"without one", [&] { return text(FrameworkEvent(FrameworkEvent::FRAMEWORK_INFO, framework, "")); },
       "INFO\n \n " + system + "\n Exception: NONE"},
      {"with another exception",
       [&] {
         return text(
             FrameworkEvent(FrameworkEvent::FRAMEWORK_WARNING, framework, "w", std::make_exception_ptr(42)));
       },
       "WARNING\n w\n " + system + "\n Exception: unknown"},
  });
}

TEST_F(HandlesTest, AFrameworkIsMadeOnlyFromTheSystemBundle) {
  const Bundle plain = context.InstallBundles(dir.add("fw_plain")).at(0);
  check({
      {"from an invalid bundle", [] { return text(cppmicroservices::Framework(Bundle()).GetBundleId()); },
       invalidBundle},
      {"from another bundle", [&] { return text(cppmicroservices::Framework(plain).GetBundleId()); },
       "!std::logic_error: Not a framework bundle"},
      {"from the system bundle",
       [&] { return text(cppmicroservices::Framework(context.GetBundle()).GetBundleId()); }, "0"},
  });
}

TEST(FrameworkEvents, WaitingBeforeTheStartIsAnErrorWithoutAMessage) {
  auto fresh = cppmicroservices::FrameworkFactory().NewFramework();
  const auto event = fresh.WaitForStop(std::chrono::milliseconds(1));
  EXPECT_EQ(event.GetType(), FrameworkEvent::FRAMEWORK_ERROR);
  EXPECT_EQ(event.GetMessage(), "");
  EXPECT_EQ(event.GetBundle().GetBundleId(), 0);
}

TEST(InterfaceMaps, ANullFactoryIsARuntimeError) {
  try {
    const cppmicroservices::InterfaceMapConstPtr map =
        cppmicroservices::MakeInterfaceMap<IThing>(std::shared_ptr<cppmicroservices::ServiceFactory>());
    ADD_FAILURE() << "made a map of " << map->size();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The service factory argument must not be nullptr.");
  }
}

TEST_F(HandlesTest, WaitingForStopGivesEventsWithoutMessages) {
  const auto timedOut = framework.WaitForStop(std::chrono::milliseconds(1));
  EXPECT_EQ(timedOut.GetType(), FrameworkEvent::FRAMEWORK_WAIT_TIMEDOUT);
  EXPECT_EQ(timedOut.GetMessage(), "");
  framework.Stop();
  const auto stopped = framework.WaitForStop(std::chrono::seconds(30));
  EXPECT_EQ(stopped.GetType(), FrameworkEvent::FRAMEWORK_STOPPED);
  EXPECT_EQ(stopped.GetMessage(), "");
  EXPECT_EQ(stopped.GetBundle().GetBundleId(), 0);
}

TEST_F(HandlesTest, BundlesOrderByIdWithInvalidOnesLast) {
  const Bundle plain = context.InstallBundles(dir.add("fw_plain")).at(0);
  const Bundle system = framework;
  EXPECT_TRUE(system < plain);
  EXPECT_FALSE(plain < system);
  EXPECT_TRUE(plain < Bundle());
  EXPECT_FALSE(Bundle() < plain);
  const Bundle copy = plain;
  EXPECT_EQ(std::hash<Bundle>()(plain), std::hash<Bundle>()(copy));
}

TEST_F(HandlesTest, UninstalledAndStoppedBundlesRefuseWhatTheyCannotDo) {
  Bundle plain = context.InstallBundles(dir.add("fw_plain")).at(0);
  const std::string described = "Bundle fw_plain (location=" + plain.GetLocation() + ")";
  Bundle stopped = context.InstallBundles(dir.add("fw_no_activator")).at(0);
  plain.Uninstall();
  check({
      {"Uninstall again",
       [&] {
         plain.Uninstall();
         return std::string("done");
       },
       "!std::logic_error: " + described + " is in BUNDLE_UNINSTALLED state"},
      {"GetRegisteredServices", [&] { return text(plain.GetRegisteredServices().size()); },
       "!std::logic_error: " + described + " is in UNINSTALLED state"},
      {"GetServicesInUse", [&] { return text(plain.GetServicesInUse().size()); },
       "!std::logic_error: " + described + " is in UNINSTALLED state"},
      {"Start",
       [&] {
         plain.Start();
         return std::string("started");
       },
       "!std::logic_error: " + described + " is uninstalled"},
      {"GetHeaders", [&] { return text(plain.GetHeaders().size()); }, "4"},
      {"system bundle Uninstall",
       [&] {
         framework.Uninstall();
         return std::string("done");
       },
       "!std::runtime_error: Cannot uninstall a system bundle."},
  });
  framework.Stop();
  framework.WaitForStop(std::chrono::seconds(30));
  EXPECT_EQ(outcome([&] {
              stopped.Start();
              return text(stopped.GetState());
            }),
            "!std::runtime_error: Bundle fw_no_activator (location=" + stopped.GetLocation() +
                ") belongs to a stopped framework");
  EXPECT_EQ(stopped.GetState(), Bundle::STATE_INSTALLED);
}

TEST_F(HandlesTest, RegistrationRefusalsAndReferenceText) {
  const std::string nullClass = "!std::invalid_argument: Can't register as null class";
  const std::string invalidForGetService =
      "!std::invalid_argument: Default constructed ServiceReference is not a valid input to GetService()";
  auto registration =
      context.RegisterService<IThing>(std::make_shared<Thing>(), {{"custom", cppmicroservices::Any(5)}});
  const ServiceReferenceU reference = registration.GetReference();
  const std::string version = framework.GetVersion().ToString();
  // The refusal names the first of the two keys in the properties' own order.
  const cppmicroservices::ServiceProperties both{{"k", cppmicroservices::Any(1)},
                                                 {"K", cppmicroservices::Any(2)}};
  const std::string firstOfBoth = both.begin()->first;
  check({
      {"null object",
       [&] {
         (void)context.RegisterService<IThing>(std::shared_ptr<Thing>());
         return std::string("registered");
       },
       nullClass},
      {"map with a null entry",
       [&] {
         auto map = std::make_shared<cppmicroservices::InterfaceMap>();
         (*map)["IThing"] = nullptr;
         (void)context.RegisterService(map);
         return std::string("registered");
       },
       nullClass},
      {"empty map",
       [&] {
         (void)context.RegisterService(std::make_shared<cppmicroservices::InterfaceMap>());
         return std::string("registered");
       },
       "!std::invalid_argument: Can't register empty InterfaceMap as a service"},
      {"keys in two letter cases",
       [&] {
         registration.SetProperties(both);
         return std::string("set");
       },
       "!std::runtime_error: Properties contain case variants of the key: " + firstOfBoth},
      {"reference text", [&] { return text(reference); },
       "Reference for service object registered from system_bundle " + version +
           " (service.scope=singleton,service.id=" + reference.GetProperty("service.id").ToString() +
           ",objectclass=[" + us_service_interface_iid<IThing>() + "],custom=5)"},
      {"GetService of a default-constructed reference",
       [&] { return text(context.GetService(ServiceReferenceU()) != nullptr); }, invalidForGetService},
      {"GetService of it on an invalid context",
       [&] { return text(BundleContext().GetService(ServiceReferenceU()) != nullptr); },
       invalidForGetService},
  });
  ServiceRegistrationU other = context.RegisterService<IThing>(std::make_shared<Thing>());
  const ServiceRegistrationU first = registration;
  registration.Unregister();
  check({
      {"GetService of an unregistered reference",
       [&] { return text(context.GetService(reference) != nullptr); }, invalidForGetService},
      {"unregistered before registered", [&] { return text(first < other) + text(other < first); }, "10"},
      {"invalid before registered",
       [&] { return text(ServiceRegistrationU() < other) + text(other < ServiceRegistrationU()); }, "10"},
  });
}

// Every call on the context of a stopped bundle is refused alike; GetService names the reference
// first, so a reference that went with the bundle is the fault it reports.
TEST_F(HandlesTest, AStoppedBundlesContextRefusesEveryCall) {
  Bundle provider = context.InstallBundles(dir.add("fw_provider")).at(0);
  provider.Start();
  BundleContext stale = provider.GetBundleContext();
  const auto departed = provider.GetRegisteredServices().at(0);
  const auto live = context.RegisterService<IThing>(std::make_shared<Thing>()).GetReference();
  provider.Stop();
  const std::string invalid =
      "!cppmicroservices::IllegalStateException: The bundle context is no longer valid";
  const std::string location = provider.GetLocation();
  const auto done = [](auto&&...) { return std::string("done"); };
  check({
      {"GetBundle()", [&] { return text(stale.GetBundle()); }, invalid},
      {"GetBundle(id)", [&] { return text(stale.GetBundle(0)); }, invalid},
      {"GetBundles()", [&] { return text(stale.GetBundles().size()); }, invalid},
      {"GetBundles(location)", [&] { return text(stale.GetBundles(location).size()); }, invalid},
      {"RegisterService", [&] { return done(stale.RegisterService<IThing>(std::make_shared<Thing>())); },
       invalid},
      {"GetServiceReferences(class)", [&] { return text(stale.GetServiceReferences("").size()); }, invalid},
      {"GetServiceReferences<S>", [&] { return text(stale.GetServiceReferences<IThing>().size()); }, invalid},
      {"GetServiceReference(class)", [&] { return done(stale.GetServiceReference("IThing")); }, invalid},
      {"GetServiceReference<S>", [&] { return done(stale.GetServiceReference<IThing>()); }, invalid},
      {"GetService(live reference)", [&] { return done(stale.GetService(live)); }, invalid},
      {"GetService(departed reference)", [&] { return done(stale.GetService(departed)); },
       "!std::invalid_argument: Default constructed ServiceReference is not a valid input to GetService()"},
      {"AddServiceListener", [&] { return done(stale.AddServiceListener([](const auto&) {})); }, invalid},
      {"AddBundleListener", [&] { return done(stale.AddBundleListener([](const auto&) {})); }, invalid},
      {"AddFrameworkListener", [&] { return done(stale.AddFrameworkListener([](const auto&) {})); }, invalid},
      {"RemoveListener",
       [&] {
         stale.RemoveListener(cppmicroservices::ListenerToken());
         return std::string("done");
       },
       invalid},
      {"InstallBundles", [&] { return text(stale.InstallBundles(location).size()); }, invalid},
  });
}

TEST_F(HandlesTest, BundlesTellWhenTheyWereInstalledAndKeepTheOlderPropertyCalls) {
  const auto before = std::chrono::steady_clock::now();
  const Bundle plain = context.InstallBundles(dir.add("fw_plain")).at(0);
  const auto after = std::chrono::steady_clock::now();
  const Bundle::TimeStamp installed = plain.GetLastModified();
  // Kept in whole milliseconds.
  EXPECT_LE(std::chrono::time_point_cast<std::chrono::milliseconds>(before), installed);
  EXPECT_LE(installed, after);
  EXPECT_LE(static_cast<Bundle>(framework).GetLastModified(), after);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  EXPECT_EQ(plain.GetProperty(cppmicroservices::Constants::BUNDLE_SYMBOLICNAME).ToString(), "fw_plain");
  EXPECT_EQ(plain.GetProperty("bundle.version").ToString(), "0.1.0");
  EXPECT_TRUE(plain.GetProperty("fw.no.such.header").Empty());
  const std::map<std::string, cppmicroservices::Any> properties = plain.GetProperties();
  EXPECT_EQ(properties.count("bundle.symbolic_name"), 1u);
  EXPECT_EQ(properties.count("Mixed.Case"), 1u);
  auto keys = plain.GetPropertyKeys();
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> expected;
  for (const auto& entry : properties) {
    expected.push_back(entry.first);
  }
  EXPECT_EQ(keys, expected);
  EXPECT_THROW(Bundle().GetProperty("bundle.version"), std::invalid_argument);
#pragma GCC diagnostic pop
}

TEST_F(HandlesTest, TheVersionMacrosAreTheSystemBundlesVersion) {
  const auto version = framework.GetVersion();
  EXPECT_EQ(version.ToString(), US_FRAMEWORK_VERSION_STR);
  EXPECT_EQ(version.GetMajor(), static_cast<unsigned>(US_FRAMEWORK_VERSION_MAJOR));
  EXPECT_EQ(version.GetMinor(), static_cast<unsigned>(US_FRAMEWORK_VERSION_MINOR));
  EXPECT_EQ(version.GetMicro(), static_cast<unsigned>(US_FRAMEWORK_VERSION_PATCH));
  EXPECT_EQ(framework.GetHeaders().at(cppmicroservices::Constants::BUNDLE_VERSION).ToString(),
            US_FRAMEWORK_VERSION_STR);
}

} // namespace

#include "services_fixture.h"

#include <test_interfaces/sv_factory_script.h>
#include <test_interfaces/sv_services.h>

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tells sv_flaky_factory what to do, one step per obtain; serves once the steps run out.
class Script final : public test_interfaces::SvFactoryScript {
public:
  explicit Script(std::deque<std::string> steps) : m_steps(std::move(steps)) {}
  std::string next() override {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_steps.empty()) {
      return "serve";
    }
    std::string step = std::move(m_steps.front());
    m_steps.pop_front();
    return step;
  }

private:
  std::mutex m_mutex;
  std::deque<std::string> m_steps;
};

struct LoadForm {
  const char* label;
  std::function<void(MicroServicesContainer&)> load;
  std::string name; // the name it holds the service under; empty for the service's id filter
};

const LoadForm loadForms[] = {
    {"an interface name",
     [](MicroServicesContainer& c) { c.loadService(nameOf<test_interfaces::SvAlpha>()); },
     nameOf<test_interfaces::SvAlpha>()},
    {"a list", [](MicroServicesContainer& c) { c.loadServices(std::vector<std::string>{"(tag=flaky)"}); },
     "(tag=flaky)"},
    {"all", [](MicroServicesContainer& c) { c.loadAllServices(); }, ""},
    {"a filter table", [](MicroServicesContainer& c) { c.loadServices(relay::us_container::FilterTable{}); },
     ""},
};

// A factory that throws or returns nothing makes the framework hand back an empty pointer: that
// is no held service, it is said once, and the next load asks again.
TEST_F(ServicesTest, AServiceThatCouldNotBeObtainedIsNotHeldAndIsAskedForAgain) {
  const std::string location = dir.add("sv_flaky_factory");
  for (const std::string failure : {"throw", "null"}) {
    for (const auto& form : loadForms) {
      SCOPED_TRACE(form.label + std::string(", the factory: ") + failure);
      const auto script = std::make_shared<Script>(std::deque<std::string>{failure});
      auto registration = context.RegisterService<test_interfaces::SvFactoryScript>(script);
      MicroServicesContainer container(context, dir.hostPath());
      container.startBundle(location);
      const std::string name = form.name.empty() ? idFilter("flaky") : form.name;
      log.clear();

      form.load(container);

      // The framework may still count the container's bundle among the users (both do, until
      // it stops), but the container holds nothing.
      EXPECT_THAT(container.listManuallyLoadedServices(), IsEmpty());
      EXPECT_THAT(log.records(), ElementsAre(LogRecord{bedrock::log::severity::warning,
                                                       "Could not obtain service with name: '" + name +
                                                           "', service id: " + idOf("flaky")}));
      log.clear();

      form.load(container);

      EXPECT_TRUE(holdsTagged("flaky"));
      EXPECT_EQ(container.listManuallyLoadedServices().size(), 1U);
      EXPECT_THAT(loadedNames(), ElementsAre(name));
      container.unload();
      registration.Unregister();
    }
  }
}

} // namespace
} // namespace relay::test

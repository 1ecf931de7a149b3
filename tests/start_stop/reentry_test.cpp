#include "start_stop_fixture.h"

#include "support/bounded_run.h"

#include <bedrock/log.h>

#include <test_interfaces/st_services.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAreArray;

enum class Hook { start, stop };
enum class Refused { start, stop };

// One way in which bl_hooked asks the container, from its own activator, to start or stop it
// again while the container is starting or stopping it on the same thread.
struct Case {
  const char* name;
  // The bundle is first started under this name: "name" or "location".
  const char* recordedAs;
  Hook hook;
  std::function<void(MicroServicesContainer&, const std::string& location)> nested;
  // What the test then calls; destroying the container is a step of its own.
  std::function<void(std::unique_ptr<MicroServicesContainer>&, const std::string& location)> outer;
  std::vector<Refused> refusals;
  const char* stateAfter;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Case& entry, std::ostream* out) {
  *out << entry.name;
}

std::string refusal(Refused what, const std::string& location) {
  return std::string(what == Refused::start ? "Refused to start bundle " : "Refused to stop bundle ") +
         location + ": its own start or stop is running on this thread";
}

const Case cases[] = {
    {"StartCallsRestartBundleOfItsLocation",
     "name",
     Hook::start,
     [](auto& c, const auto& location) { c.restartBundle(location); },
     [](auto& c, const auto&) { c->startBundle("bl_hooked"); },
     // The location is recorded: the restart's first step, the stop, is refused, and no start follows.
     {Refused::stop},
     "ACTIVE"},
    {"StartCallsReload",
     "name",
     Hook::start,
     [](auto& c, const auto&) { c.reload(); },
     [](auto& c, const auto&) { c->startBundle("bl_hooked"); },
     {Refused::stop, Refused::start},
     "ACTIVE"},
    {"StartCallsStartAllBundles",
     "name",
     Hook::start,
     [](auto& c, const auto&) { c.startAllBundles(); },
     [](auto& c, const auto&) { c->startBundle("bl_hooked"); },
     {Refused::start},
     "ACTIVE"},
    {"StopCallsStartBundleOfItsLocation",
     "name",
     Hook::stop,
     [](auto& c, const auto& location) { c.startBundle(location); },
     [](auto& c, const auto&) { c->stopBundle("bl_hooked"); },
     {Refused::start},
     "RESOLVED"},
    {"StopCallsReloadDuringUnload",
     "name",
     Hook::stop,
     [](auto& c, const auto&) { c.reload(); },
     [](auto& c, const auto&) { c->unload(); },
     {Refused::stop, Refused::start},
     "RESOLVED"},
    {"StopCallsStopAllBundlesDuringRestart",
     "location",
     Hook::stop,
     [](auto& c, const auto&) { c.stopAllBundles(); },
     [](auto& c, const auto& location) { c->restartBundle(location); },
     {Refused::stop},
     "ACTIVE"},
    {"StopCallsStartAllBundlesDuringDestruction",
     "name",
     Hook::stop,
     [](auto& c, const auto&) { c.startAllBundles(); },
     [](auto& c, const auto&) { c.reset(); },
     {Refused::start},
     "RESOLVED"},
};

class ReentryTest : public StartStopTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ReentryTest, NestedStartOrStopOfTheBundleInTransitionIsRefusedAndTheOuterCallCompletes) {
  const Case& entry = GetParam();
  const auto location = dir.add("bl_hooked");
  registerHooks();
  auto container = std::make_unique<MicroServicesContainer>(context, dir.hostPath());
  container->startBundle(entry.recordedAs == std::string("name") ? "bl_hooked" : location);
  if (entry.hook == Hook::start) {
    // The bundle starts again under the outer call, with the hook in place.
    bundleAt(context, location).Stop();
  }
  int calls = 0;
  auto& slot = entry.hook == Hook::start ? hooks->onStart : hooks->onStop;
  MicroServicesContainer* const target = container.get();
  slot = [&] {
    // Only the first run: the nested call is the one being refused, not a source of more.
    if (calls++ == 0) {
      entry.nested(*target, location);
    }
  };
  log.clear();

  runBounded(kDeadlockLimit, entry.name, [&] { entry.outer(container, location); });
  slot = nullptr;

  EXPECT_EQ(calls, 1);
  std::vector<std::string> expected;
  for (const auto what : entry.refusals) {
    expected.push_back(refusal(what, location));
  }
  std::vector<std::string> errors;
  for (const auto& record : log.records()) {
    if (record.severity == bedrock::log::severity::error) {
      errors.push_back(record.message);
    }
  }
  EXPECT_THAT(errors, ElementsAreArray(expected));
  EXPECT_EQ(stateAt(location), entry.stateAfter);
  container.reset();
}

INSTANTIATE_TEST_SUITE_P(Activators, ReentryTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// st_caller_a's activator asks the container to start (or stop) st_caller_b, whose activator asks
// it in turn to start (or stop) st_caller_a: the bundle in transition is two calls out, not the
// innermost one.
class NestedCaller final : public st::ContainerHook {
public:
  NestedCaller(MicroServicesContainer& container, Hook hook) : m_container(container), m_hook(hook) {}

  void started(const std::string& bundle) override {
    if (m_hook == Hook::start) {
      callOnce(bundle, [this](const std::string& peer) { m_container.startBundle(peer); });
    }
  }
  void stopping(const std::string& bundle) override {
    if (m_hook == Hook::stop) {
      callOnce(bundle, [this](const std::string& peer) { m_container.stopBundle(peer); });
    }
  }
  void released(const std::string&) override {}

  int calls(const std::string& bundle) const { return m_calls.count(bundle) ? m_calls.at(bundle) : 0; }

private:
  template <class Call> void callOnce(const std::string& bundle, Call call) {
    if (m_calls[bundle]++ == 0) {
      call(bundle == "st_caller_a" ? "st_caller_b" : "st_caller_a");
    }
  }

  MicroServicesContainer& m_container;
  const Hook m_hook;
  // Only the activators' own thread calls the hook.
  std::map<std::string, int> m_calls;
};

struct NestedCase {
  const char* name;
  Hook hook;
  Refused refused;
  const char* stateAfter;
};

void PrintTo(const NestedCase& entry, std::ostream* out) {
  *out << entry.name;
}

class NestedReentryTest : public StartStopTest, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(NestedReentryTest, TheBundleInTransitionTwoCallsOutIsRefusedAndBothBundlesEndAlike) {
  const NestedCase& entry = GetParam();
  const auto first = dir.add("st_caller_a");
  const auto second = dir.add("st_caller_b");
  auto& container = dirContainer();
  container.startBundles(std::vector<std::string>{"st_caller_a", "st_caller_b"});
  if (entry.hook == Hook::start) {
    bundleAt(context, second).Stop();
    bundleAt(context, first).Stop();
  }
  const auto hook = std::make_shared<NestedCaller>(container, entry.hook);
  auto registration = context.RegisterService<st::ContainerHook>(hook);
  log.clear();

  runBounded(kDeadlockLimit, entry.name, [&] {
    if (entry.hook == Hook::start) {
      container.startBundle("st_caller_a");
    } else {
      container.stopBundle("st_caller_a");
    }
  });
  registration.Unregister();

  EXPECT_EQ(hook->calls("st_caller_a"), 1);
  EXPECT_EQ(hook->calls("st_caller_b"), 1);
  std::vector<std::string> errors;
  for (const auto& record : log.records()) {
    if (record.severity == bedrock::log::severity::error) {
      errors.push_back(record.message);
    }
  }
  EXPECT_THAT(errors, ElementsAreArray({refusal(entry.refused, first)}));
  EXPECT_EQ(stateAt(first), entry.stateAfter);
  EXPECT_EQ(stateAt(second), entry.stateAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Activators, NestedReentryTest,
    ::testing::Values(NestedCase{"StartStartsAPeerThatStartsTheFirst", Hook::start, Refused::start, "ACTIVE"},
                      NestedCase{"StopStopsAPeerThatStopsTheFirst", Hook::stop, Refused::stop, "RESOLVED"}),
    [](const ::testing::TestParamInfo<NestedCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace relay::test

/*
 * Checks how find hooks, which are themselves registered services, change what a service query
 * returns. A recording hook notes the arguments of each call and then hands the references to an
 * action supplied by the test, which may remove some or throw. The tests tag their services, run
 * queries through the fixture's context and compare the tags that come back with what the hooks
 * recorded.
 */
#include "support/framework_fixture.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceFindHook.h>
#include <cppmicroservices/ServiceReference.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cppmicroservices::ServiceReferenceBase;
using cppmicroservices::ShrinkableVector;

class Greeter : public fw_test::IGreeter {
public:
  std::string greet() const override { return "hi"; }
};

struct Query {
  std::string name;
  std::string filter;
  // The number of references the hook was given, before its own action removed any.
  std::size_t found;
};

// Records each call and then runs `act` on the references.
class RecordingHook final : public cppmicroservices::ServiceFindHook {
public:
  explicit RecordingHook(std::function<void(ShrinkableVector<ServiceReferenceBase>&)> action)
      : act(std::move(action)) {}
  void Find(const cppmicroservices::BundleContext& context, const std::string& name,
            const std::string& filter, ShrinkableVector<ServiceReferenceBase>& references) override {
    contexts.push_back(context);
    // Recorded before the action runs, because the action may shrink the list or throw.
    queries.push_back({name, filter, references.size()});
    act(references);
  }
  std::function<void(ShrinkableVector<ServiceReferenceBase>&)> act;
  std::vector<cppmicroservices::BundleContext> contexts;
  std::vector<Query> queries;
};

// Relies on the "tag" property, which both register helpers of the fixture set.
std::string tagOf(const ServiceReferenceBase& reference) {
  return reference.GetProperty("tag").ToString();
}

std::vector<std::string> tags(const std::vector<cppmicroservices::ServiceReferenceU>& references) {
  std::vector<std::string> result;
  for (const auto& reference : references) {
    result.push_back(tagOf(reference));
  }
  return result;
}

class FindHookTest : public relay::test::FrameworkTest {
protected:
  // The returned registration is dropped on purpose: that does not unregister the service, so it
  // stays for the rest of the test.
  void registerGreeter(const std::string& tag, int ranking) {
    context.RegisterService<fw_test::IGreeter>(
        std::make_shared<Greeter>(),
        {{"tag", std::string(tag)}, {cppmicroservices::Constants::SERVICE_RANKING, ranking}});
  }
  // The hook gets a tag as well, since a query without an interface name can return it like any
  // other service.
  void registerHook(const std::shared_ptr<RecordingHook>& hook, int ranking) {
    context.RegisterService<cppmicroservices::ServiceFindHook>(
        hook, {{"tag", std::string("hook")}, {cppmicroservices::Constants::SERVICE_RANKING, ranking}});
  }
};

TEST_F(FindHookTest, AHookSeesEveryQueryAndHidesWhatItRemoves) {
  registerGreeter("shown", 0);
  // Ranked above "shown", so a lookup of a single greeter would pick this one if the hook did not
  // remove it.
  registerGreeter("hidden", 1);
  const auto hook = std::make_shared<RecordingHook>([](ShrinkableVector<ServiceReferenceBase>& references) {
    for (auto reference = references.begin(); reference != references.end();) {
      // After an erase the returned iterator already stands on the next element, so only a kept
      // reference moves on by one. From {hidden, shown}, the first step erases and the second
      // advances to the end.
      reference = tagOf(*reference) == "hidden" ? references.erase(reference) : reference + 1;
    }
  });
  registerHook(hook, 0);
  // Passed as a string so that the same text can be compared with the name the hook receives.
  const std::string greeter = us_service_interface_iid<fw_test::IGreeter>();

  EXPECT_EQ(tags(context.GetServiceReferences(greeter, "")), std::vector<std::string>{"shown"});
  EXPECT_EQ(tags(context.GetServiceReferences("", "(tag=hidden)")), std::vector<std::string>{});
  EXPECT_EQ(tagOf(context.GetServiceReference<fw_test::IGreeter>()), "shown");

  ASSERT_EQ(hook->queries.size(), 3U);
  EXPECT_EQ(hook->queries[0].name, greeter);
  EXPECT_EQ(hook->queries[0].filter, "");
  // Both greeters were offered, though the caller got one. The hook's own service is not among
  // them, as it has another interface.
  EXPECT_EQ(hook->queries[0].found, 2U);
  EXPECT_EQ(hook->queries[1].name, "");
  EXPECT_EQ(hook->queries[1].filter, "(tag=hidden)");
  // The filter was applied before the hook ran: only the hidden greeter was left to offer, and
  // removing it gave the caller an empty result.
  EXPECT_EQ(hook->queries[1].found, 1U);
  EXPECT_EQ(hook->contexts.at(0), context);
  // A bundle's own list of its services does not pass by the hooks.
  std::vector<std::string> registered;
  for (const auto& reference : context.GetBundle().GetRegisteredServices()) {
    registered.push_back(tagOf(reference));
  }
  EXPECT_EQ(std::count(registered.begin(), registered.end(), "hidden"), 1);
}

TEST_F(FindHookTest, HooksRunFromTheHighestRankingAndOneThatThrowsIsPassedOver) {
  registerGreeter("g", 0);
  std::vector<std::string> order;
  const auto throwing = std::make_shared<RecordingHook>([&order](ShrinkableVector<ServiceReferenceBase>&) {
    order.push_back("throwing");
    // The exception must not reach the code that made the query, nor keep the next hook from
    // running.
    throw std::runtime_error("hook failed");
  });
  const auto clearing =
      std::make_shared<RecordingHook>([&order](ShrinkableVector<ServiceReferenceBase>& found) {
        order.push_back("clearing");
        found.clear();
      });
  // Registered in the reverse of the expected order, so that only the rankings, 5 before 1, can
  // explain the result.
  registerHook(clearing, 1);
  registerHook(throwing, 5);

  EXPECT_TRUE(context.GetServiceReferences<fw_test::IGreeter>().empty());
  EXPECT_EQ(order, (std::vector<std::string>{"throwing", "clearing"}));
}

} // namespace

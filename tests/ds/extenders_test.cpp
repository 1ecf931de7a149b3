#include "ds_fixture.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleEvent.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;

struct StartForm {
  const char* label;
  std::function<void(MicroServicesContainer&, std::unique_ptr<us_container::DirectoryWatcher>&)> start;
};

void PrintTo(const StartForm& form, std::ostream* out) {
  *out << form.label;
}

const std::vector<StartForm> startForms{
    {"startAllBundles", [](MicroServicesContainer& c, auto&) { c.startAllBundles(); }},
    {"startBundlesWithATable",
     [](MicroServicesContainer& c, auto&) { c.startBundles(us_container::FilterTable{}); }},
    {"watcherFirstPass",
     [](MicroServicesContainer& c, std::unique_ptr<us_container::DirectoryWatcher>& watcher) {
       us_container::WatchOptions options;
       options.polling = true;
       watcher = std::make_unique<us_container::DirectoryWatcher>(c, options);
       watcher->start();
     }},
};

class Extenders : public DsTest, public ::testing::WithParamInterface<StartForm> {};

// Files named to sort after the bundles they serve, ConfigurationAdmin after DS: the extenders
// still start first, ConfigurationAdmin before DS, in every form of the directory start.
TEST_P(Extenders, StartBeforeTheBundlesTheyServe) {
  for (const auto& bundle : {"ds_user", "ds_provider", "ds_appended"}) {
    dir.add(bundle);
  }
  linkExtenders("libzz_runtime.so", "libzzz_configuration.so");
  std::mutex mutex;
  std::vector<std::string> started;
  auto token = context.AddBundleListener([&](const cppmicroservices::BundleEvent& event) {
    if (event.GetType() == cppmicroservices::BundleEvent::BUNDLE_STARTED) {
      const std::lock_guard<std::mutex> lock(mutex);
      started.push_back(event.GetBundle().GetSymbolicName());
    }
  });
  {
    MicroServicesContainer container(context, dir.hostPath());
    std::unique_ptr<us_container::DirectoryWatcher> watcher;
    GetParam().start(container, watcher);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      EXPECT_THAT(started, ElementsAre("configuration_admin", "declarative_services", "ds_appended",
                                       "ds_provider", "ds_user"));
    }
    EXPECT_TRUE(waitUntil([&] { return registered("demo::IUser") == 3; }));
    if (watcher) {
      watcher->stop();
    }
  }
  context.RemoveListener(std::move(token));
}

INSTANTIATE_TEST_SUITE_P(Forms, Extenders, ::testing::ValuesIn(startForms),
                         [](const ::testing::TestParamInfo<StartForm>& param) {
                           return std::string(param.param.label);
                         });

} // namespace
} // namespace relay::test

#include "ds_fixture.h"
#include "support/framework_queries.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <cppmicroservices/cm/ConfigurationAdmin.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using ::testing::Contains;
using ::testing::IsEmpty;

struct BundleForm {
  const char* label;
  std::string file;         // in the directory
  std::string symbolicName; // what the packaging and the framework name
};

// Every form the installed framework makes is a bundle to the installer's check, and the name its
// packaging carries is the bundle's: the appended archive, the archive linked into `.us_resources`
// by our bundle function, and the same section in the framework's own DS and ConfigurationAdmin
// bundles. The directory start starts them all; a plain library beside them is passed over with a
// warning.
TEST_F(DsTest, DirectoryStartInstallsAndStartsEveryBundleForm) {
  dir.add("ds_appended");
  dir.add("ds_provider");
  dir.add("tb_not_a_bundle");
  linkExtenders();
  const std::vector<BundleForm> forms{
      {"appended archive", "libds_appended.so", "ds_appended"},
      {"linked archive, DS components", "libds_provider.so", "ds_provider"},
      {"the installed DeclarativeServices", "libDeclarativeServices.so", "declarative_services"},
      {"the installed ConfigurationAdmin", "libConfigurationAdmin.so", "configuration_admin"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.label);
    const std::string file = (dir.path() / form.file).string();
    EXPECT_EQ(bedrock::cppmicroservices::reason_not_a_bundle(file), std::nullopt);
    EXPECT_EQ(bedrock::cppmicroservices::packaged_bundle_name(file), form.symbolicName);
  }
  EXPECT_EQ(bedrock::cppmicroservices::packaged_bundle_name((dir.path() / "libtb_not_a_bundle.so").string()),
            std::nullopt);

  const LogCapture installLog(bedrock::cppmicroservices::install_channel);
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();

  for (const auto& form : forms) {
    SCOPED_TRACE(form.label);
    const auto bundles = bundlesNamed(context, form.symbolicName);
    ASSERT_EQ(bundles.size(), 1U);
    EXPECT_EQ(bundles.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
  }
  // The extenders carry no component name: they are recorded under their symbolic names.
  EXPECT_EQ(sorted(container.listManuallyLoadedBundles()).size(), 4U);
  EXPECT_THAT(installLog.matching("libtb_not_a_bundle.so"),
              Contains(LogRecord{bedrock::log::severity::warning,
                                 "Passing over " + (dir.path() / "libtb_not_a_bundle.so").string() +
                                     ": a shared library without a bundle manifest"}));
  EXPECT_EQ(registered(us_service_interface_iid<cppmicroservices::service::cm::ConfigurationAdmin>()), 1U);
  EXPECT_TRUE(
      waitUntil([&] { return registered("demo::IGreeter") == 1 && registered("demo::IFarewell") == 1; }));
}

} // namespace
} // namespace relay::test

#include "support/framework_fixture.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleResource.h>
#include <cppmicroservices/BundleResourceStream.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

using cppmicroservices::any_cast;

class ResourceTest : public relay::test::FrameworkTest {};

// A bundle made with RESOURCES reads them at run time: by path with or without the leading '/',
// in a folder, with any bytes (a line that looks like the packaging's own included); a name it
// does not carry is an invalid resource.
TEST_F(ResourceTest, ABundleReadsTheResourcesItWasBuiltWith) {
  auto bundles = context.InstallBundles(std::string(RELAY_TEST_BUNDLE_DIR) + "/resources/librs_reader.so");
  ASSERT_EQ(bundles.size(), 1U);
  bundles.front().Start();
  const auto reference = context.GetServiceReference<fw_test::IGreeter>();
  ASSERT_TRUE(reference);
  EXPECT_EQ(context.GetService(reference)->greet(), "a greeting carried as a resource\n");
  const std::string nested("line one\nRELAY-BUNDLE-RESOURCE-END\n\001\002 bytes\n");
  EXPECT_EQ(any_cast<std::string>(reference.GetProperty("rs.nested")), nested);
  EXPECT_EQ(any_cast<std::string>(reference.GetProperty("rs.nestedPath")), "/data/nested.txt");
  EXPECT_EQ(any_cast<std::string>(reference.GetProperty("rs.nestedName")), "nested.txt");
  EXPECT_EQ(any_cast<int>(reference.GetProperty("rs.nestedSize")), static_cast<int>(nested.size()));
  EXPECT_FALSE(any_cast<bool>(reference.GetProperty("rs.missingFound")));

  // From outside the bundle as well.
  const auto resource = bundles.front().GetResource("greeting.txt");
  ASSERT_TRUE(resource.IsValid());
  cppmicroservices::BundleResourceStream stream(resource);
  std::string line;
  std::getline(stream, line);
  EXPECT_EQ(line, "a greeting carried as a resource");
  EXPECT_FALSE(bundles.front().GetResource("manifest.json.missing").IsValid());
}

} // namespace

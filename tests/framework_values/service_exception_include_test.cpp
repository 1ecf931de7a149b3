// Includes BundleContext.h alone: the service interface header it brings also brings
// ServiceException, as with the installed framework.
#include <cppmicroservices/BundleContext.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Headers, BundleContextBringsServiceException) {
  const cppmicroservices::ServiceException error("no factory",
                                                 cppmicroservices::ServiceException::FACTORY_ERROR);
  EXPECT_EQ(std::string(error.what()), "no factory");
  EXPECT_EQ(error.GetType(), cppmicroservices::ServiceException::FACTORY_ERROR);
}

} // namespace

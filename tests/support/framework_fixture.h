#pragma once

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkFactory.h>

#include <gtest/gtest.h>

namespace relay::test {

/// A framework started fresh for each test, handed to the host's installer, stopped afterwards.
class FrameworkTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A framework handle cannot be empty, so the framework is made with the fixture.
  cppmicroservices::Framework framework = cppmicroservices::FrameworkFactory().NewFramework();
  cppmicroservices::BundleContext context;
};

} // namespace relay::test

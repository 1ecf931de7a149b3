#pragma once

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Framework.h>

#include <gtest/gtest.h>

namespace relay::test {

/// A framework started fresh for each test, handed to the host's installer, stopped afterwards.
class FrameworkTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  cppmicroservices::Framework framework;
  cppmicroservices::BundleContext context;
};

} // namespace relay::test

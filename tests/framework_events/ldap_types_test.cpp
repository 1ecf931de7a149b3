#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/LDAPFilter.h>
#include <cppmicroservices/LDAPProp.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using cppmicroservices::AnyMap;
using cppmicroservices::LDAPFilter;
using cppmicroservices::LDAPProp;
using cppmicroservices::LDAPPropExpr;

class Greeter : public ev_test::IGreeter {
public:
  std::string greet() const override { return "hi"; }
};

TEST(LdapPropTest, BuildsFilterText) {
  struct Case {
    LDAPPropExpr expression;
    std::string text;
  };
  const Case cases[] = {
      {LDAPProp("a") == "x", "(a=x)"},
      {LDAPProp("a") == 3, "(a=3)"},
      {LDAPProp("a") == true, "(a=true)"},
      {LDAPProp("a") != "x", "(!(a=x))"},
      {LDAPProp("a") >= 2 && LDAPProp("b") <= 5, "(&(a>=2)(b<=5))"},
      {LDAPProp("a").Approx("X y") || LDAPProp("b"), "(|(a~=X y)(b=*))"},
      {!LDAPProp("a"), "(!(a=*))"},
      {LDAPProp("a") == std::string() && LDAPProp("b") == "y", "(b=y)"},
      {LDAPProp("a") == "", "(a=)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::string>(c.expression), c.text);
  }
  LDAPPropExpr built;
  EXPECT_TRUE(built.IsNull());
  built &= LDAPProp("a") == "1";
  built |= LDAPProp("b") == "2";
  EXPECT_EQ(static_cast<std::string>(!built), "(!(|(a=1)(b=2)))");
  EXPECT_THROW(LDAPProp(""), std::invalid_argument);
}

TEST(LdapFilterTest, MatchesMapsIgnoringCaseUnlessAskedNotTo) {
  const LDAPFilter filter(LDAPProp("Level") >= 2 && LDAPProp("name") == "x");
  EXPECT_TRUE(filter);
  EXPECT_EQ(filter.ToString(), "(&(Level>=2)(name=x))");
  AnyMap exact(cppmicroservices::any_map::UNORDERED_MAP);
  exact["Level"] = 3;
  exact["name"] = std::string("x");
  AnyMap otherCase(cppmicroservices::any_map::UNORDERED_MAP);
  otherCase["level"] = 3;
  otherCase["NAME"] = std::string("x");
  EXPECT_TRUE(filter.Match(exact));
  EXPECT_TRUE(filter.Match(otherCase));
  EXPECT_TRUE(filter.MatchCase(exact));
  EXPECT_FALSE(filter.MatchCase(otherCase));
  exact["Level"] = 1;
  EXPECT_FALSE(filter.Match(exact));

  EXPECT_EQ(filter, LDAPFilter("(&(Level>=2)(name=x))"));
  EXPECT_FALSE(LDAPFilter());
  EXPECT_THROW(LDAPFilter("(Level>="), std::invalid_argument);
}

class LdapFilterFrameworkTest : public relay::test::FrameworkTest {
protected:
  relay::test::BundleDir dir;
};

TEST_F(LdapFilterFrameworkTest, MatchesServicesAndBundleHeaders) {
  const auto registration = context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(),
                                                                       {{"ev.name", std::string("g")}});
  const auto reference = registration.GetReference();
  EXPECT_TRUE(LDAPFilter("(&(objectclass=ev_test::IGreeter)(ev.name=g))").Match(reference));
  EXPECT_FALSE(LDAPFilter("(ev.name=h)").Match(reference));

  const auto bundle = context.InstallBundles(dir.add("fw_provider")).at(0);
  EXPECT_TRUE(LDAPFilter("(bundle.version=1.2.3)").Match(bundle));
  EXPECT_FALSE(LDAPFilter("(bundle.symbolic_name=ev_provider)").Match(bundle));
}

} // namespace

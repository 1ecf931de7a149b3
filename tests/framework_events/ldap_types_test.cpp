#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <test_interfaces/ev_services.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/LDAPFilter.h>
#include <cppmicroservices/LDAPProp.h>
#include <cppmicroservices/ServiceEvent.h>
#include <cppmicroservices/ServiceReference.h>
#include <cppmicroservices/ServiceTracker.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cppmicroservices::Any;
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

TEST(LdapFilterTest, AFilterWithoutTextMatchesNothing) {
  const LDAPFilter none;
  AnyMap map(cppmicroservices::any_map::UNORDERED_MAP);
  map["a"] = 1;
  EXPECT_FALSE(none.Match(map));
  EXPECT_FALSE(none.MatchCase(map));
  EXPECT_FALSE(none.Match(AnyMap(cppmicroservices::any_map::UNORDERED_MAP)));
  EXPECT_FALSE(none.Match(cppmicroservices::Bundle()));
  EXPECT_FALSE(none.Match(cppmicroservices::ServiceReferenceU()));
  EXPECT_EQ(none.ToString(), "");
}

TEST(LdapFilterTest, KeysDifferingOnlyInCaseAreRefused) {
  const LDAPFilter filter("(hosed=1)");
  for (const auto type : {cppmicroservices::any_map::ORDERED_MAP, cppmicroservices::any_map::UNORDERED_MAP}) {
    AnyMap both(type);
    both["hosed"] = 1;
    both["HOSED"] = 1;
    for (const bool matchCase : {false, true}) {
      SCOPED_TRACE(matchCase ? "MatchCase" : "Match");
      try {
        (void)(matchCase ? filter.MatchCase(both) : filter.Match(both));
        ADD_FAILURE() << "matched without complaint";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Properties contain case variants of the key: ", 0), 0u)
            << e.what();
      }
    }
  }
  AnyMap folded(cppmicroservices::any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  folded["hosed"] = 1;
  folded["HOSED"] = 2;
  EXPECT_FALSE(filter.Match(folded));
  EXPECT_TRUE(LDAPFilter("(hosed=2)").Match(folded));
}

// Equal filters are equal however their texts escape and space them.
TEST(LdapFilterTest, EqualityComparesTheParsedFilters) {
  struct Case {
    const char* left;
    const char* right;
    bool equal;
  };
  const Case cases[] = {
      {"(name=ab\\a)", "(name=aba)", true},
      {"( name = x )", "(name= x )", true},
      {"(&(a=1)(b=2))", "(& (a=1) (b=2) )", true},
      {"(a=\\*)", "(a=*)", false},
      {"(a=x*y)", "(a=x\\*y)", false},
      {"(a=\\(1\\))", "(a=\\(1\\))", true},
      {"(a=1)", "(A=1)", false},
      {"(a=1)", "(a=2)", false},
      {"(|(a=1)(b=2))", "(&(a=1)(b=2))", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
    EXPECT_EQ(LDAPFilter(c.left) == LDAPFilter(c.right), c.equal);
    EXPECT_EQ(LDAPFilter(c.right) == LDAPFilter(c.left), c.equal);
  }
  EXPECT_TRUE(LDAPFilter() == LDAPFilter());
  EXPECT_FALSE(LDAPFilter() == LDAPFilter("(a=1)"));
  EXPECT_FALSE(LDAPFilter("(a=1)") == LDAPFilter());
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

// One property of each type, seen alike by Match on a map, by a filtered query, by a filtered
// listener and by a tracker with that filter.
TEST_F(LdapFilterFrameworkTest, EachPropertyTypeMatchesItsFiltersEverywhere) {
  struct Case {
    const char* name;
    Any value;
    std::vector<std::pair<std::string, bool>> filters;
  };
  static const char* const literal = "text";
  const std::vector<Case> cases = {
      {"const char*",
       Any(literal),
       {{"(hosed=text)", true}, {"(hosed=te*)", true}, {"(hosed=other)", false}}},
      {"std::string", Any(std::string("text")), {{"(hosed=text)", true}, {"(hosed~=TEXT)", true}}},
      {"unsigned char",
       Any(static_cast<unsigned char>(1)),
       {{"(hosed=1)", true}, {"(hosed>=1)", true}, {"(hosed<=0)", false}, {"(hosed=2)", false}}},
      {"char", Any('x'), {{"(hosed=x)", true}, {"(hosed=y)", false}}},
      {"short", Any(static_cast<short>(-3)), {{"(hosed=-3)", true}, {"(hosed>=0)", false}}},
      {"unsigned short", Any(static_cast<unsigned short>(7)), {{"(hosed=7)", true}}},
      {"int", Any(5), {{"(hosed=5)", true}, {"(hosed<=4)", false}}},
      {"long", Any(5L), {{"(hosed>=5)", true}}},
      {"unsigned long long", Any(5ULL), {{"(hosed=5)", true}}},
      {"bool", Any(true), {{"(hosed=true)", true}, {"(hosed=TRUE)", true}, {"(hosed=false)", false}}},
      {"double", Any(1.5), {{"(hosed=1.5)", true}, {"(hosed>=2)", false}}},
      {"std::vector<std::string>",
       Any(std::vector<std::string>{"a", "b"}),
       {{"(hosed=b)", true}, {"(hosed=c)", false}}},
  };
  for (const auto& c : cases) {
    for (const auto& [text, expected] : c.filters) {
      SCOPED_TRACE(std::string(c.name) + " " + text);
      const LDAPFilter filter(text);
      AnyMap map(cppmicroservices::any_map::UNORDERED_MAP);
      map["hosed"] = c.value;
      EXPECT_EQ(filter.Match(map), expected);

      int heard = 0;
      auto token = context.AddServiceListener(
          [&heard](const cppmicroservices::ServiceEvent& event) {
            heard += event.GetType() == cppmicroservices::ServiceEvent::SERVICE_REGISTERED ? 1 : 0;
          },
          text);
      cppmicroservices::ServiceTracker<ev_test::IGreeter> tracker(context, filter);
      tracker.Open();
      auto registration =
          context.RegisterService<ev_test::IGreeter>(std::make_shared<Greeter>(), {{"hosed", c.value}});
      const auto found = context.GetServiceReferences<ev_test::IGreeter>(text);
      EXPECT_EQ(found.size(), expected ? 1u : 0u);
      EXPECT_EQ(filter.Match(registration.GetReference()), expected);
      EXPECT_EQ(heard, expected ? 1 : 0);
      EXPECT_EQ(tracker.GetServiceReferences().size(), expected ? 1u : 0u);
      tracker.Close();
      context.RemoveListener(std::move(token));
      registration.Unregister();
    }
  }
}

} // namespace

/*
 * Checks which services an LDAP filter selects, which filters are refused, and how '*' matches
 * inside a value. One parameterised suite registers three services with different properties and
 * runs each filter against them, translating between real service ids and the small numbers used
 * in the tables. Another registers a single service with a fixed name and tries one pattern at a
 * time. Plain tests on the first fixture cover malformed filters and an id filter combined with an
 * interface name.
 */
#include "support/framework_fixture.h"

#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Constants.h>
#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cppmicroservices::any_cast;
using testing::ElementsAreArray;

class Greeter : public fw_test::IGreeter {
public:
  std::string greet() const override { return "hi"; }
};

struct FilterCase {
  const char* filter;
  // Service numbers counted from 1, as query() returns them, not real service ids.
  std::vector<long> ids;
};

// GoogleTest finds this through the argument's namespace and shows the filter in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << c.filter;
}

// Services 1..3 with properties the filters below pick from. Service ids run on through the
// process, so the services are numbered from the first one's id, and "$N" in a filter stands for
// the id of service N.
class LdapQueryTest : public relay::test::FrameworkTest, public testing::WithParamInterface<FilterCase> {
protected:
  void SetUp() override {
    // Has to come first, because the services are registered through the context that the base
    // fixture provides.
    FrameworkTest::SetUp();
    first = add({{"custom", 5}, {"flag", true}, {"name", std::string("Alpha")}, {"ratio", 1.5}});
    add({{"custom", 12}, {"flag", false}, {"name", std::string("beta gamma")}});
    // Differs from the others on purpose: the key has a capital C, the value is a long instead of
    // an int, and there is no flag.
    add({{"Custom", 7L}, {"name", std::string("Alphabet")}});
  }

  long add(const cppmicroservices::ServiceProperties& properties) {
    const auto registration =
        context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>(), properties);
    return any_cast<long>(registration.GetReference().GetProperty(cppmicroservices::Constants::SERVICE_ID));
  }

  // Replaces "$N" by a real id and turns the ids found back into numbers. With first = 41,
  // "(service.id=000$3)" becomes "(service.id=00043)", and a hit on 43 is returned as 43 - 41 + 1
  // = 3. One digit must follow each '$'; the loop ends because the inserted digits contain no '$'.
  std::vector<long> query(const std::string& clazz, std::string filter) {
    for (auto at = filter.find('$'); at != std::string::npos; at = filter.find('$')) {
      filter.replace(at, 2, std::to_string(first + (filter[at + 1] - '1')));
    }
    std::vector<long> result;
    for (const auto& reference : context.GetServiceReferences(clazz, filter)) {
      result.push_back(any_cast<long>(reference.GetProperty(cppmicroservices::Constants::SERVICE_ID)) -
                       first + 1);
    }
    return result;
  }

  long first = 0;
};

TEST_P(LdapQueryTest, SelectsTheMatchingServices) {
  // Without a class the order of the results counts too; with the class only the set of services
  // is compared.
  EXPECT_THAT(query("", GetParam().filter), ElementsAreArray(GetParam().ids));
  EXPECT_THAT(query("fw_test::IGreeter", GetParam().filter),
              testing::UnorderedElementsAreArray(GetParam().ids));
}

// Keys match in any case, so "CUSTOM" finds service 3, and numbers compare by value across int and
// long: of 5, 12 and 7, ">=7" takes services 2 and 3. A service that lacks the key fails the
// presence test, which is why "(flag=*)" leaves out service 3. "$9" stands for an id that none of
// the three services has.
INSTANTIATE_TEST_SUITE_P(
    Filters, LdapQueryTest,
    testing::Values(
        FilterCase{"(custom=5)", {1}}, FilterCase{"( custom=5)", {1}}, FilterCase{"(custom=5 )", {1}},
        FilterCase{"(CUSTOM=7)", {3}}, FilterCase{"(custom>=7)", {2, 3}}, FilterCase{"(custom<=7)", {1, 3}},
        FilterCase{"(service.id=000$3)", {3}}, FilterCase{"(service.id=$2)", {2}},
        FilterCase{"(service.id=$9)", {}}, FilterCase{"(flag=true)", {1}}, FilterCase{"(flag=false)", {2}},
        FilterCase{"(name=Alpha)", {1}}, FilterCase{"(name=Alpha*)", {1, 3}}, FilterCase{"(name=*gam*)", {2}},
        FilterCase{"(ratio=1.5)", {1}}, FilterCase{"(flag=*)", {1, 2}}, FilterCase{"(missing=*)", {}},
        FilterCase{"(&(custom>=5)(flag=*))", {1, 2}}, FilterCase{"(|(custom=12)(name=Alphabet))", {2, 3}},
        FilterCase{"(!(custom=5))", {2, 3}}, FilterCase{"(objectclass=fw_test::IGreeter)", {1, 2, 3}}));

TEST_F(LdapQueryTest, AnInvalidFilterIsAnInvalidArgument) {
  // Fifty levels are opened and only 49 closed, so the filter is short of a single parenthesis,
  // deep down in the nesting.
  std::string unclosedNesting;
  for (int level = 0; level < 50; ++level) {
    unclosedNesting += "(!";
  }
  unclosedNesting += "(custom=5)" + std::string(49, ')');
  // Each entry breaks one rule, such as a missing key or operator, text after the last
  // parenthesis, a backslash with nothing behind it, or "!" with two operands. A trailing tab is
  // refused, although the table above accepts spaces inside the parentheses.
  for (const std::string& filter :
       {std::string("("), std::string("(custom=5"), std::string("(custom=5))"), std::string("()"),
        std::string("(=5)"), std::string("(custom)"), std::string("(custom~5)"), std::string("(custom=5)\t"),
        std::string("(custom=5)x"), std::string("(custom=5\\"), std::string("(!(custom=5)(flag=*))"),
        unclosedNesting}) {
    SCOPED_TRACE(filter);
    EXPECT_THROW(context.GetServiceReferences("", filter), std::invalid_argument);
  }
  EXPECT_THROW(context.GetServiceReferences("", "(bad"), std::invalid_argument);
  // The forms that name an interface, as a string or as a type, must refuse bad filters too.
  EXPECT_THROW(context.GetServiceReferences("fw_test::IGreeter", "custom=5"), std::invalid_argument);
  EXPECT_THROW(context.GetServiceReferences<fw_test::IGreeter>("(&(custom=5)"), std::invalid_argument);
}

struct SubstringCase {
  const char* filter;
  bool matches; // against "Foo Bar"
};

void PrintTo(const SubstringCase& c, std::ostream* out) {
  *out << c.filter;
}

// A value with '*' matches as a whole: the text before the first '*' must begin the value, the
// text after the last must end it, and the pieces between follow in order without overlapping.
class LdapSubstringTest : public relay::test::FrameworkTest,
                          public testing::WithParamInterface<SubstringCase> {};

TEST_P(LdapSubstringTest, MatchesTheWholeValue) {
  context.RegisterService<fw_test::IGreeter>(std::make_shared<Greeter>(),
                                             {{"name", std::string("Foo Bar")}, {"probe", true}});
  const auto found =
      context.GetServiceReferences("", "(&(probe=true)" + std::string(GetParam().filter) + ")");
  EXPECT_EQ(found.size(), GetParam().matches ? 1U : 0U);
}

// Several cases fail only because pieces may not overlap. In "Foo*oo Bar" the start uses up "Foo",
// and the remaining " Bar" is too short to end in "oo Bar". In "*Bar*r" the piece "Bar" already
// takes the last r. "F*o*o*" succeeds since the value has two separate o's, and "*foo*" fails
// because values, unlike keys, are compared with their case.
INSTANTIATE_TEST_SUITE_P(
    Patterns, LdapSubstringTest,
    testing::Values(SubstringCase{"(name=*Bar*r)", false}, SubstringCase{"(name=*r*r)", false},
                    SubstringCase{"(name=*Bar)", true}, SubstringCase{"(name=*Ba)", false},
                    SubstringCase{"(name=Foo*)", true}, SubstringCase{"(name=oo*)", false},
                    SubstringCase{"(name=*o B*)", true}, SubstringCase{"(name=*Bar*)", true},
                    SubstringCase{"(name=F*r)", true}, SubstringCase{"(name=F*B*r)", true},
                    SubstringCase{"(name=Foo*Bar)", true}, SubstringCase{"(name=Fo*o Bar)", true},
                    SubstringCase{"(name=Foo*oo Bar)", false}, SubstringCase{"(name=Foo*o*Bar)", false},
                    SubstringCase{"(name=F*o*o*)", true}, SubstringCase{"(name=*a*a*)", false},
                    SubstringCase{"(name=*ar*B*)", false}, SubstringCase{"(name=*Foo Bar*)", true},
                    SubstringCase{"(name=**)", true}, SubstringCase{"(name=Foo Bar*)", true},
                    SubstringCase{"(name=*foo*)", false}));

// A matching id alone is not enough: service 2 is found as an IGreeter, while the same filter with
// ICounter gives nothing. As a TEST_F on a parameterised fixture, this must not call GetParam().
TEST_F(LdapQueryTest, AnIdFilterStillHonoursTheClass) {
  EXPECT_THAT(query("fw_test::IGreeter", "(service.id=$2)"), ElementsAreArray({2L}));
  EXPECT_TRUE(query("fw_test::ICounter", "(service.id=$2)").empty());
}

} // namespace

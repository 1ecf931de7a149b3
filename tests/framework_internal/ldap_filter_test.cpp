/*
 * Checks the LDAP filter parser and matcher directly, without starting a framework. A table of
 * filter strings is parsed row by row and matched against one fixed set of properties, held once
 * as service properties and once as a map. Further tests cover how a key is found when spellings
 * differ in case, which texts the parser refuses and with what message, and when a filter comes
 * down to a single service id. A malformed filter shows up as std::invalid_argument while parsing;
 * matching answers yes or no, and an absent key is simply a no.
 */
#include "ldap/ldap_filter.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/ServiceProperties.h>

#include <gtest/gtest.h>

#include <list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using cppmicroservices::ServiceProperties;
using cppmicroservices::detail::LdapFilter;

// The expectations in the match table depend on these exact values, so a change here can turn rows
// there. "nothing" holds an empty Any and counts as absent even in a presence test, whereas
// "nolist", an empty vector, counts as present. "mixed" has a vector inside a vector, so
// (mixed=deep) matches because the search goes down into inner sequences. "paren", "star" and
// "back" contain characters that have a meaning in filter syntax.
ServiceProperties sampleProperties() {
  return {
      {"service.id", Any(3L)},
      {"objectclass", Any(std::vector<std::string>{"x::A", "y::B"})},
      {"service.scope", Any(std::string("singleton"))},
      {"custom", Any(5)},
      {"name", Any(std::string("Foo Bar"))},
      {"flag", Any(true)},
      {"off", Any(false)},
      {"ratio", Any(1.5)},
      {"quarter", Any(0.25f)},
      {"big", Any(5000000000L)},
      {"neg", Any(-3)},
      {"uns", Any(7u)},
      {"small", Any(static_cast<short>(4))},
      {"letter", Any('c')},
      {"mixed",
       Any(std::vector<Any>{Any(1), Any(std::string("s")), Any(std::vector<Any>{Any(std::string("deep"))})})},
      {"listed", Any(std::list<std::string>{"q"})},
      {"nolist", Any(std::vector<std::string>{})},
      {"Mixed.Case", Any(std::string("v"))},
      {"empty", Any(std::string())},
      {"paren", Any(std::string("a(b)"))},
      {"star", Any(std::string("a*b"))},
      {"back", Any(std::string("a\\b"))},
      {"spaced", Any(std::string(" pad "))},
      {"numtext", Any(std::string("10"))},
      {"nested", Any(AnyMap{{"k", Any(1)}})},
      {"nothing", Any()},
      {"set", Any(std::set<std::string>{"p"})},
      {"longdouble", Any(2.5L)},
  };
}

// One filter text and whether it should match the sample properties. For example, (custom=5.9)
// matches the integer 5 because reading stops at the dot, (custom=4.9) reads 4 and fails, and
// (custom=0x5) reads 0 and fails. A number that does not fit the property's type does not match
// either, as with 40000 against a short.
struct MatchCase {
  const char* filter;
  bool expected;
};

// Each row was checked against the reference framework's filters.
const MatchCase kMatchCases[] = {
    // Integers compare as numbers; the value is read like a stream extraction reads a number.
    {"(custom=5)", true},
    {"( custom=5)", true},
    {"(custom=5 )", true},
    {"(  custom  =  5  )", true},
    {"(CUSTOM=5)", true},
    {"(custom=05)", true},
    {"(custom=+5)", true},
    {"(custom=5.9)", true},
    {"(custom=5*)", true},
    {"(custom=\\ 5)", true},
    {"(custom=4.9)", false},
    {"(custom=0x5)", false},
    {"(custom=abc)", false},
    {"(custom=)", false},
    {"(custom=5000000005)", false},
    {"(custom>=5)", true},
    {"(custom>=6)", false},
    {"(custom<=4)", false},
    {"(custom<=5)", true},
    {"(custom~=5 )", true},
    {"(custom==5)", false},
    {"(custom=>5)", false},
    {"(neg=-3)", true},
    {"(neg<=-1)", true},
    {"(uns=7)", true},
    {"(uns=-1)", false},
    {"(small=4)", true},
    {"(small=40000)", false},
    {"(big=5000000000)", true},
    {"(big>=4999999999)", true},
    {"(service.id=0003)", true},
    {"(service.id=3)", true},
    {"(service.id=4)", false},
    // Floating point.
    {"(ratio=1.5)", true},
    {"(ratio=1.50)", true},
    {"(ratio=15e-1)", true},
    {"(ratio=  1.5 )", true},
    {"(ratio>=1)", true},
    {"(ratio<=1)", false},
    {"(ratio=1.5000000001)", false},
    {"(quarter=0.25)", true},
    // Booleans: "true"/"false" in any case, no trimming, no ordering; an empty value matches.
    {"(flag=true)", true},
    {"(flag=TRUE)", true},
    {"(flag~=true)", true},
    {"(flag=false)", false},
    {"(flag= true )", false},
    {"(flag=1)", false},
    {"(flag=t*)", false},
    {"(flag>=true)", false},
    {"(flag=)", true},
    {"(off=FaLsE)", true},
    {"(off=true)", false},
    // Strings: exact, white space significant, ordering by bytes, substrings with '*'.
    {"(name=Foo Bar)", true},
    {"(name=foo bar)", false},
    {"(name= Foo Bar)", false},
    {"(name=Foo Bar )", false},
    {"(name=Foo*)", true},
    {"(name=*Bar)", true},
    {"(name=F*o*r)", true},
    {"(name=*oo B*)", true},
    {"(name=Foo**Bar)", true},
    {"(name=*x*)", false},
    {"(name=Foo)", false},
    {"(name>=Foo)", true},
    {"(name<=Foo)", false},
    {"(name<=Goo)", true},
    {"(name~=foobar)", true},
    {"(name~= f o o b a r )", true},
    {"(name~=Foo*)", false},
    {"(spaced= pad )", true},
    {"(spaced=pad)", false},
    {"(spaced=\\ pad\\ )", true},
    {"(numtext=10)", true},
    {"(numtext=010)", false},
    {"(empty=)", true},
    {"(letter=c)", true},
    {"(letter~=C)", true},
    {"(letter=99)", false},
    // Escapes and parentheses inside values.
    {"(paren=a\\(b\\))", true},
    {"(paren=a(b))", true},
    {"(&(paren=a(b))(custom=5))", true},
    {"(star=a\\*b)", true},
    {"(star=a*b)", true},
    {"(star=*\\**)", true},
    {"(star=*\\*)", false},
    {"(back=a\\\\b)", true},
    {"(name=F\\oo Bar)", true},
    // Sequences match when one element does.
    {"(objectclass=x::A)", true},
    {"(objectClass=y::B)", true},
    {"(objectclass=z)", false},
    {"(objectclass=X::A)", false},
    {"(objectclass~=X::A)", true},
    {"(objectclass=x::*)", true},
    {"(mixed=1)", true},
    {"(mixed=s)", true},
    {"(mixed=deep)", true},
    {"(mixed>=1)", true},
    {"(listed=q)", true},
    // Presence.
    {"(custom=*)", true},
    {"(nolist=*)", true},
    {"(nested=*)", true},
    {"(absent=*)", false},
    {"(nothing=*)", false},
    {"(nothing=x)", false},
    {"(nested={k : 1})", false},
    {"(set=p)", false},
    {"(longdouble=2.5)", false},
    // Attribute names ignore case; anything up to the operator is the name.
    {"(mixed.case=v)", true},
    {"(MIXED.CASE=v)", true},
    {"(a b=1)", false},
    {"(absent=5)", false},
    // Composition and white space between the parts.
    {"(&(custom=5)(flag=true))", true},
    {"(&(custom=5)(flag=false))", false},
    {"(|(custom=4)(flag=true))", true},
    {"(|(custom=4)(flag=false))", false},
    {"(!(custom=4))", true},
    {"(!(custom=5))", false},
    {"(!(absent=5))", true},
    {"(&(|(a=1)(custom=5))(!(flag=false)))", true},
    {"( & (custom=5) (flag=true) )", true},
    {"(! (custom=4))", true},
    {" (custom=5) ", true},
};

TEST(LdapFilterMatch, TableOfFiltersAgainstOneSetOfProperties) {
  const ServiceProperties properties = sampleProperties();
  // An ordered map is sensitive to case, so rows such as (CUSTOM=5) pass here because the filter
  // itself looks past case, not because the map does.
  AnyMap asMap(AnyMap::ORDERED_MAP);
  for (const auto& [key, value] : properties) {
    asMap[key] = value;
  }
  for (const MatchCase& row : kMatchCases) {
    SCOPED_TRACE(row.filter);
    const LdapFilter filter = LdapFilter::parse(row.filter);
    EXPECT_EQ(filter.match(properties), row.expected);
    EXPECT_EQ(filter.match(asMap), row.expected);
    // The text comes back as it was given, including the outer blanks of " (custom=5) ".
    EXPECT_EQ(filter.text(), row.filter);
  }
}

TEST(LdapFilterMatch, CaseInsensitiveMapsAndExactKeysFirst) {
  // This map ignores case by its own type, unlike the two containers in the table test.
  const AnyMap headers{{"Bundle.Symbolic_Name", Any(std::string("fv_x"))}};
  EXPECT_TRUE(LdapFilter::parse("(bundle.symbolic_name=fv_x)").match(headers));
  // Both spellings can live side by side here, so an exact spelling has to win over one that
  // merely ignores case. Otherwise either filter could meet the other entry's value and fail.
  const ServiceProperties twoSpellings{{"key", Any(1)}, {"KEY", Any(2)}};
  EXPECT_TRUE(LdapFilter::parse("(KEY=2)").match(twoSpellings));
  EXPECT_TRUE(LdapFilter::parse("(key=1)").match(twoSpellings));
}

TEST(LdapFilterParse, InvalidFiltersAreRejected) {
  // An unescaped parenthesis inside a value has to be balanced: "(paren=a(b)" spends its one
  // closing parenthesis on the value and leaves the filter open, and an escaped one, as in
  // "(paren=a(b\\))", does not count towards the balance. A trailing backslash takes the closing
  // parenthesis with it in "(a=b\\)". Blanks around a filter are accepted elsewhere, but a tab
  // after it is not.
  const char* const invalid[] = {
      "",           "   ",     "bad",           "(bad",        "()",
      "(=5)",       "( =5)",   "(custom)",      "(custom=5))", "(&)",
      "(|)",        "(!)",     "(!(a=1)(b=2))", "(a=1)(b=2)",  "((a=1))",
      "(a~5)",      "(a>5)",   "(a<5)",         "(a> =5)",     "(&(a=1)",
      "(a=b\\)",    "(a=5\\",  "(a(b=1)",       "(a)b=1)",     "(&(a=1)x)",
      "(&x)",       "(a=1)x",  "(a=1)\t",       "(paren=a(b)", "(paren=a(b\\))",
      "(&(a=1)())", "(!(a=1)",
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)LdapFilter::parse(text), std::invalid_argument);
  }
}

TEST(LdapFilterParse, MessageNamesTheFilterTheFaultAndThePosition) {
  try {
    (void)LdapFilter::parse("(&(a=1)x)");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    // Positions count from zero: in "(&(a=1)x)" the inner filter ends at 6, and the "x" at 7
    // stands where the closing parenthesis was due.
    EXPECT_STREQ(e.what(), "Invalid filter '(&(a=1)x)': missing ')' at position 7");
  }
}

TEST(LdapFilterServiceId, PlainIdEqualityIsRecognised) {
  struct Row {
    const char* filter;
    // Empty when the filter is something other than one equality on service.id with a numeric
    // value. Even (&(service.id=3)), which wraps a single such test, gives none.
    std::optional<long> id;
  };
  const Row rows[] = {
      {"(service.id=3)", 3L},
      {"( SERVICE.ID = 0003 )", 3L},
      {"(service.id=12)", 12L},
      {"(service.id=*)", std::nullopt},
      {"(service.id>=3)", std::nullopt},
      {"(service.id=x)", std::nullopt},
      {"(&(service.id=3))", std::nullopt},
      {"(!(service.id=3))", std::nullopt},
      {"(custom=3)", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filter);
    const LdapFilter filter = LdapFilter::parse(row.filter);
    EXPECT_EQ(filter.serviceIdEquality(), row.id);
    if (row.id) {
      // The extracted id has to agree with what match accepts: "0003" gives 3, so service.id 3
      // matches and 4 does not.
      EXPECT_TRUE(filter.match(ServiceProperties{{"service.id", Any(*row.id)}}));
      EXPECT_FALSE(filter.match(ServiceProperties{{"service.id", Any(*row.id + 1)}}));
    }
  }
}

} // namespace

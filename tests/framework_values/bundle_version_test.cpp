/*
 * Fixes how BundleVersion reads text, prints itself and compares. Most checks turn a construction
 * into one string with outcome(), so that accepted, undefined and refused input all fit in the
 * same tables. The text table runs each input through both the constructor and ParseVersion, which
 * differ on empty input and on surrounding spaces. Later tests cover the undefined version, whose
 * accessors throw, the empty version, which is a defined 0.0.0, and the ordering by numbers and
 * then qualifier.
 */
#include <cppmicroservices/BundleVersion.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

using cppmicroservices::BundleVersion;

// What making a version gives: its text ("undefined" for the undefined version), or "!" and the
// message of the std::invalid_argument it throws. Any other exception fails the test.
template <class Make> std::string outcome(Make make) {
  try {
    const BundleVersion version = make();
    // Has to come before the accessors below, because they throw std::logic_error on an undefined
    // version, which the handler here does not catch.
    if (version.IsUndefined()) {
      return "undefined";
    }
    const std::string qualifier = version.GetQualifier();
    const std::string fromParts =
        std::to_string(version.GetMajor()) + "." + std::to_string(version.GetMinor()) + "." +
        std::to_string(version.GetMicro()) + (qualifier.empty() ? "" : "." + qualifier);
    // Rebuilds the text from the parts, so each accepted row also checks that the accessors agree
    // with ToString. The dot before the qualifier appears only when there is one.
    EXPECT_EQ(version.ToString(), fromParts);
    return version.ToString();
  } catch (const std::invalid_argument& e) {
    // The "!" keeps a refusal from being mistaken for a version's text.
    return std::string("!") + e.what();
  }
}

// Both expectations use the notation of outcome(), with "!" before an exception's message.
struct TextCase {
  std::string text;
  std::string constructed; // BundleVersion(text)
  std::string parsed;      // BundleVersion::ParseVersion(text)
};

// Each part reads as a stream extraction into unsigned int does, and only the last number read
// decides whether the text is a version.
const TextCase textCases[] = {
    {"", "undefined", "0.0.0"},
    {" ", "!invalid format", "0.0.0"},
    {"   ", "!invalid format", "0.0.0"},
    {"  \t", "!invalid format", "!invalid format"},
    {"1", "1.0.0", "1.0.0"},
    {"1.2", "1.2.0", "1.2.0"},
    {"1.2.3", "1.2.3", "1.2.3"},
    {"1.2.3.a_b-C9", "1.2.3.a_b-C9", "1.2.3.a_b-C9"},
    {"1.2.3.4", "1.2.3.4", "1.2.3.4"},
    {"01.002.0003", "1.2.3", "1.2.3"},
    {"1.2.3_abc", "1.2.3", "1.2.3"},
    {"1.2.3-abc", "1.2.3", "1.2.3"},
    {"1_x", "1.0.0", "1.0.0"},
    {"12 34", "12.0.0", "12.0.0"},
    {"0x10", "0.0.0", "0.0.0"},
    {"1.", "1.0.0", "1.0.0"},
    {"1.2.3.", "1.2.3", "1.2.3"},
    {"1.2.3..", "1.2.3", "1.2.3"},
    {"1.2.3.q.", "1.2.3.q", "1.2.3.q"},
    {"1..2", "1.0.2", "1.0.2"},
    {".1", "0.1.0", "0.1.0"},
    {"a.2", "0.2.0", "0.2.0"},
    {"1.a.3", "1.0.3", "1.0.3"},
    {" 1.2.3", "1.2.3", "1.2.3"},
    {"\t1", "1.0.0", "1.0.0"},
    {"1 .2", "1.2.0", "1.2.0"},
    {"+1", "1.0.0", "1.0.0"},
    {"-1", "4294967295.0.0", "4294967295.0.0"},
    {"-4294967295", "1.0.0", "1.0.0"},
    {"4294967295", "4294967295.0.0", "4294967295.0.0"},
    {"4294967296", "!invalid format", "!invalid format"},
    {"4294967296.1", "4294967295.1.0", "4294967295.1.0"},
    {"-4294967296.1", "4294967295.1.0", "4294967295.1.0"},
    {"a", "!invalid format", "!invalid format"},
    {"1.a", "!invalid format", "!invalid format"},
    {"1.2.a", "!invalid format", "!invalid format"},
    {"a.2.b", "!invalid format", "!invalid format"},
    {".", "!invalid format", "!invalid format"},
    {"...", "!invalid format", "!invalid format"},
    {"- 1", "!invalid format", "!invalid format"},
    {"+", "!invalid format", "!invalid format"},
    {"1.2.3.q.r", "!invalid format", "!invalid format"},
    {"1.2.3.q!.r", "!invalid format", "!invalid format"},
    {"1.2.3.q!", "!invalid qualifier: q!", "!invalid qualifier: q!"},
    {"1.2.3. q", "!invalid qualifier:  q", "!invalid qualifier:  q"},
    {"1.2.3.q ", "!invalid qualifier: q ", "1.2.3.q"},
    {"1.2.3.q\t", "!invalid qualifier: q\t", "!invalid qualifier: q\t"},
    {"1.2.3.q \t", "!invalid qualifier: q \t", "!invalid qualifier: q \t"},
    {"1.2.3.\xc3\xbc", "!invalid qualifier: \xc3\xbc", "!invalid qualifier: \xc3\xbc"},
};

// In "4294967296.1" the first part overflows, which stores the maximum 4294967295, but the last
// number reads well, so the result is 4294967295.1.0. In "a.2" the failed part stores 0, giving
// 0.2.0. A minus sign wraps: "-1" becomes 4294967295. ParseVersion drops trailing spaces but not
// tabs, so "1.2.3.q " passes there while the constructor refuses it. A fifth part is a format
// error even if the qualifier is bad too, as "1.2.3.q!.r" shows.
TEST(BundleVersionText, ConstructorAndParseVersion) {
  for (const auto& row : textCases) {
    // The added quotes make leading and trailing blanks visible in a failure message.
    SCOPED_TRACE("\"" + row.text + "\"");
    EXPECT_EQ(outcome([&] { return BundleVersion(row.text); }), row.constructed);
    EXPECT_EQ(outcome([&] { return BundleVersion::ParseVersion(row.text); }), row.parsed);
  }
}

// Here the qualifier arrives whole and is not split at dots, so "a.b" is an invalid qualifier
// rather than a format error. The accepted rows use letters, digits, underscore and hyphen, and an
// empty qualifier leaves the three-part text.
TEST(BundleVersionText, QualifierOfTheFourPartConstructor) {
  const std::pair<std::string, std::string> rows[] = {
      {"", "1.2.3"},
      {"abc", "1.2.3.abc"},
      {"a_b-c", "1.2.3.a_b-c"},
      {"Z9", "1.2.3.Z9"},
      {"a.b", "!invalid qualifier: a.b"},
      {"a b", "!invalid qualifier: a b"},
      {"a!", "!invalid qualifier: a!"},
      {" ", "!invalid qualifier:  "},
      {"a\n", "!invalid qualifier: a\n"},
      {"\xc3\xbc", "!invalid qualifier: \xc3\xbc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("\"" + row.first + "\"");
    EXPECT_EQ(outcome([&] { return BundleVersion(1, 2, 3, row.first); }), row.second);
  }
  // The largest unsigned value must survive unchanged, including in the printed text.
  EXPECT_EQ(outcome([] { return BundleVersion(4294967295u, 0, 7); }), "4294967295.0.7");
}

// The message of the std::logic_error (exactly that type) that `use` throws.
template <class Use> std::string logicError(Use use) {
  try {
    use();
  } catch (const std::logic_error& e) {
    // The handler also catches derived types such as std::invalid_argument, so the dynamic type is
    // compared to insist on std::logic_error itself.
    EXPECT_TRUE(typeid(e) == typeid(std::logic_error)) << typeid(e).name();
    return e.what();
  }
  return "no exception";
}

TEST(BundleVersionUndefined, AccessorsThrowAndTheTextSaysUndefined) {
  const BundleVersion undefined = BundleVersion::UndefinedVersion();
  // Empty text given to the constructor means undefined, whereas ParseVersion turns the same text
  // into 0.0.0.
  const BundleVersion fromEmptyText(std::string(""));
  // Iterates over pointers so that the originals are examined, and the copy made inside the loop
  // is a separate check that being undefined survives copying.
  for (const BundleVersion* version : {&undefined, &fromEmptyText}) {
    const BundleVersion copy(*version);
    EXPECT_TRUE(version->IsUndefined());
    EXPECT_TRUE(copy.IsUndefined());
    EXPECT_EQ(version->ToString(), "undefined");
    std::ostringstream streamed;
    streamed << *version;
    EXPECT_EQ(streamed.str(), "undefined");
    EXPECT_EQ(logicError([&] { (void)version->GetMajor(); }), "Version undefined");
    EXPECT_EQ(logicError([&] { (void)version->GetMinor(); }), "Version undefined");
    EXPECT_EQ(logicError([&] { (void)version->GetMicro(); }), "Version undefined");
    EXPECT_EQ(logicError([&] { (void)version->GetQualifier(); }), "Version undefined");
  }
}

// The operands are not interchangeable. With a defined version on the left, == simply gives false,
// but an undefined left side throws unless the right side is undefined too. Compare is stricter
// and refuses an undefined version on either side, except when an object is compared with itself.
TEST(BundleVersionUndefined, ComparisonsWithAnUndefinedVersion) {
  const BundleVersion undefined = BundleVersion::UndefinedVersion();
  const BundleVersion otherUndefined = BundleVersion::UndefinedVersion();
  const BundleVersion empty = BundleVersion::EmptyVersion();
  const BundleVersion defined(1, 2, 3);

  EXPECT_TRUE(undefined == undefined);
  EXPECT_TRUE(undefined == otherUndefined);
  EXPECT_FALSE(empty == undefined);
  EXPECT_FALSE(defined == undefined);
  EXPECT_EQ(logicError([&] { (void)(undefined == empty); }), "Version undefined");
  EXPECT_EQ(logicError([&] { (void)(undefined == defined); }), "Version undefined");

  EXPECT_EQ(undefined.Compare(undefined), 0) << "a version compares equal to itself";
  const char* const cannotCompare = "Cannot compare undefined version";
  // Both are undefined but they are distinct objects, so the exception for self-comparison does
  // not apply, although == calls them equal.
  EXPECT_EQ(logicError([&] { (void)undefined.Compare(otherUndefined); }), cannotCompare);
  EXPECT_EQ(logicError([&] { (void)undefined.Compare(empty); }), cannotCompare);
  EXPECT_EQ(logicError([&] { (void)empty.Compare(undefined); }), cannotCompare);
  EXPECT_EQ(logicError([&] { (void)defined.Compare(undefined); }), cannotCompare);
}

TEST(BundleVersionEmpty, IsZeroAndDefined) {
  const BundleVersion empty = BundleVersion::EmptyVersion();
  EXPECT_FALSE(empty.IsUndefined());
  EXPECT_EQ(empty.ToString(), "0.0.0");
  EXPECT_EQ(empty.GetQualifier(), "");
  // Four routes to the same value. Blank text leads to 0.0.0 only through ParseVersion, so the
  // constructor is given "0" instead.
  for (const BundleVersion& same : {BundleVersion(0, 0, 0), BundleVersion::ParseVersion(""),
                                    BundleVersion::ParseVersion("  "), BundleVersion(std::string("0"))}) {
    EXPECT_TRUE(empty == same);
    EXPECT_TRUE(same == empty);
    EXPECT_EQ(empty.Compare(same), 0);
  }
}

TEST(BundleVersionCompare, NumbersThenQualifier) {
  struct Row {
    BundleVersion left;
    BundleVersion right;
    // The expected sign of left.Compare(right); the reversed comparison must give its negative.
    int sign;
  };
  // The very large numbers guard against comparing by subtraction: 3000000000 - 1 does not fit a
  // 32-bit int and would turn negative, yet the left side is greater. Among qualifiers, none sorts
  // before "a", "ab" before "b", and capitals before small letters. The last row shows that a
  // higher micro number outweighs any qualifier.
  const Row rows[] = {
      {BundleVersion(1, 2, 3), BundleVersion(1, 2, 3), 0},
      {BundleVersion(std::string("1")), BundleVersion(1, 0, 0), 0},
      {BundleVersion(1, 2, 3), BundleVersion(1, 2, 9), -1},
      {BundleVersion(1, 7, 3), BundleVersion(1, 2, 9), 1},
      {BundleVersion(5, 0, 0), BundleVersion(1, 9, 9), 1},
      {BundleVersion(0, 0, 0), BundleVersion(4294967295u, 0, 0), -1},
      {BundleVersion(3000000000u, 0, 0), BundleVersion(1, 0, 0), 1},
      {BundleVersion(1, 2, 3), BundleVersion(1, 2, 3, "a"), -1},
      {BundleVersion(1, 2, 3, "a"), BundleVersion(1, 2, 3, "b"), -1},
      {BundleVersion(1, 2, 3, "ab"), BundleVersion(1, 2, 3, "b"), -1},
      {BundleVersion(1, 2, 3, "aa"), BundleVersion(1, 2, 3, "a"), 1},
      {BundleVersion(1, 2, 3, "B"), BundleVersion(1, 2, 3, "a"), -1},
      {BundleVersion(1, 2, 3, "A"), BundleVersion(1, 2, 3, "a"), -1},
      {BundleVersion(1, 2, 4), BundleVersion(1, 2, 3, "zzz"), 1},
  };
  // Reduces a result to -1, 0 or 1, because a comparison decided by the qualifier is only held to
  // its sign.
  const auto signOf = [](int value) { return (value > 0) - (value < 0); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.left.ToString() + " vs " + row.right.ToString());
    const int forward = row.left.Compare(row.right);
    const int backward = row.right.Compare(row.left);
    EXPECT_EQ(signOf(forward), row.sign);
    EXPECT_EQ(signOf(backward), -row.sign);
    EXPECT_EQ(row.left == row.right, row.sign == 0);
    EXPECT_EQ(row.right == row.left, row.sign == 0);
    // With equal qualifiers the numbers alone decide, and then the exact value is checked, not
    // just the sign.
    if (row.left.GetQualifier() == row.right.GetQualifier()) {
      EXPECT_EQ(forward, row.sign) << "numbers compare as -1, 0 or 1";
    }
  }
}

} // namespace

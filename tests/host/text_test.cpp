/*
 * Exercises the conversion between UTF-8 and UTF-16 and the path type that keeps its text in
 * UTF-16. Conversion is strict in both directions: malformed text throws std::invalid_argument
 * instead of being replaced. A path pairs its text with a flag that says whether backslashes
 * separate components, and joining and comparison both depend on that flag.
 */
#include <kit/filesystem.h>
#include <kit/i18n.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kit::i18n::ustring;

struct ValidCase {
  std::string utf8;
  ustring utf16;
};

TEST(Utf8ToUtf16, ConvertsEveryEncodedLength) {
  // The values sit at the edges of the encoding: U+07FF is the last two-byte character, U+D7FF and
  // U+E000 enclose the surrogates, U+10FFFF is the last of all. The final case passes a length
  // because a plain literal would end at the NUL.
  const std::vector<ValidCase> cases{
      {"", u""},
      {"bundles/libx.so", u"bundles/libx.so"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xED\x9F\xBF", u"\uD7FF"},
      {"\xEE\x80\x80", u"\uE000"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string("a\0b", 3), ustring(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::i18n::to_ustring(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(kit::i18n::to_utf8(c.utf16), c.utf8) << c.utf8;
  }
  // U+1D11E lies above U+FFFF and becomes a pair: less 0x10000 it is 0xD11E, whose upper bits 0x34
  // and lower ten bits 0x11E give D834 DD1E.
  EXPECT_EQ(kit::i18n::to_ustring("\xF0\x9D\x84\x9E").size(), 2U);
}

struct InvalidCase {
  std::string utf8;
  // Where decoding fails: for a bad continuation byte it is that byte, as 3 in F0 9D 84 41; for an
  // overlong, surrogate, out-of-range or cut-off sequence it is the lead byte, as 2 in "ok" E2 82.
  std::size_t offset;
};

TEST(Utf8ToUtf16, RejectsInvalidInputNamingTheByte) {
  const std::vector<InvalidCase> cases{
      {"\x80", 0},             // continuation byte without a lead
      {"ab\xBF", 2},           //
      {"a\xC0\x80", 1},        // overlong two-byte form of NUL
      {"\xC1\xBF", 0},         // overlong two-byte form
      {"\xE0\x80\xAF", 0},     // overlong three-byte form
      {"\xF0\x80\x80\xAF", 0}, // overlong four-byte form
      {"\xED\xA0\x80", 0},     // high surrogate
      {"x\xED\xBF\xBF", 1},    // low surrogate
      {"\xF4\x90\x80\x80", 0}, // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0}, // lead byte past the range
      {"\xFF", 0},             //
      {"ok\xE2\x82", 2},       // sequence cut off by the end
      {"\xC3", 0},             //
      {"\xE2\x28\xA1", 1},     // lead byte followed by a non-continuation
      {"\xF0\x9D\x84\x41", 3}, //
  };
  for (const auto& c : cases) {
    try {
      kit::i18n::to_ustring(c.utf8);
      ADD_FAILURE() << "accepted invalid input at " << c.offset;
    } catch (const std::invalid_argument& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("invalid UTF-8"), std::string::npos) << what;
      EXPECT_NE(what.find("at byte " + std::to_string(c.offset)), std::string::npos) << what;
    }
  }
}

TEST(Utf16ToUtf8, RejectsUnpairedSurrogates) {
  for (const ustring& text :
       {ustring(u"\xD800"), ustring(u"a\xDC00"), ustring(u"\xD800z"), ustring(u"\xDC00\xD800")}) {
    EXPECT_THROW(kit::i18n::to_utf8(text), std::invalid_argument);
  }
}

struct JoinCase {
  ustring text;
  ustring component;
  // When true, backslash and drive letter count as path syntax and a missing separator is added as
  // a backslash; a slash is still recognised. When false, \greeter and C:greeter are ordinary
  // names.
  bool backslash;
  ustring expected;
};

TEST(ConcatenatePathname, PutsOneSeparatorAndLetsAbsoluteComponentsReplace) {
  const std::vector<JoinCase> cases{
      {u"/opt/bundles", u"greeter", false, u"/opt/bundles/greeter"},
      {u"/opt/bundles/", u"greeter", false, u"/opt/bundles/greeter"},
      {u"/", u"greeter", false, u"/greeter"},
      {u"bundles", u"sub/greeter", false, u"bundles/sub/greeter"},
      {u"", u"greeter", false, u"greeter"},
      {u"/opt/bundles", u"", false, u"/opt/bundles"},
      {u"/opt/bundles", u"/srv/libgreeter.so", false, u"/srv/libgreeter.so"},
      {u"/opt/bundles", u"\\greeter", false, u"/opt/bundles/\\greeter"},
      {u"/opt/bundles", u"C:greeter", false, u"/opt/bundles/C:greeter"},
      {u"/opt/b\u00FCndel", u"gr\u00FC\u00DFer", false, u"/opt/b\u00FCndel/gr\u00FC\u00DFer"},
      {u"C:\\bundles", u"greeter", true, u"C:\\bundles\\greeter"},
      {u"C:\\bundles\\", u"greeter", true, u"C:\\bundles\\greeter"},
      {u"C:\\bundles/", u"greeter", true, u"C:\\bundles/greeter"},
      {u"C:\\bundles", u"\\srv\\greeter.dll", true, u"\\srv\\greeter.dll"},
      {u"C:\\bundles", u"/srv/greeter.dll", true, u"/srv/greeter.dll"},
      {u"C:\\bundles", u"D:\\greeter.dll", true, u"D:\\greeter.dll"},
  };
  for (const auto& c : cases) {
    // The join works in place and returns its first argument, hence a copy of the const case and
    // the address comparison.
    ustring text = c.text;
    ustring& result = kit::filesystem::detail::concatenate_pathname(text, c.component, c.backslash);
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(kit::i18n::to_utf8(text), kit::i18n::to_utf8(c.expected))
        << kit::i18n::to_utf8(c.text) << " + " << kit::i18n::to_utf8(c.component);
  }
}

TEST(BasicPath, HoldsUtf16TextAndFlag) {
  const kit::filesystem::path plain("/opt/b\xC3\xBCndel");
  EXPECT_EQ(plain.text(), u"/opt/b\u00FCndel");
  EXPECT_EQ(plain.string(), "/opt/b\xC3\xBCndel");
  EXPECT_EQ(plain.flags(), 0);
  EXPECT_FALSE(plain.backslash_separators());

  const kit::filesystem::path windows(ustring(u"C:\\bundles"), 1);
  EXPECT_TRUE(windows.backslash_separators());
  // Equality takes in the flag as well as the text, but not whether the text came from UTF-8 or
  // UTF-16.
  EXPECT_NE(windows, kit::filesystem::path(ustring(u"C:\\bundles")));
  EXPECT_EQ(windows, kit::filesystem::path(std::string("C:\\bundles"), 1));

  kit::filesystem::path copy = plain;
  kit::filesystem::detail::concatenate_pathname(copy.text(), u"x", copy.backslash_separators());
  EXPECT_EQ(copy.string(), "/opt/b\xC3\xBCndel/x");
  EXPECT_EQ(plain.string(), "/opt/b\xC3\xBCndel");

  // C0 AF is an overlong form of the slash (0x2F), so the constructor refuses the text while
  // converting it.
  EXPECT_THROW(kit::filesystem::path(std::string("/opt/\xC0\xAF")), std::invalid_argument);
}

TEST(BasicPath, TakesAndGivesBackStandardPaths) {
  // Taken implicitly, as a host passes one where a path is expected.
  const auto take = [](const kit::filesystem::path& path) { return path; };
  // u8path reads the bytes as UTF-8 on any platform, whereas the plain constructor uses the native
  // narrow encoding.
  const std::filesystem::path native = std::filesystem::u8path("/opt/b\xC3\xBCndel/\xE2\x82\xAC");
  const kit::filesystem::path taken = take(native);
  EXPECT_EQ(taken.text(), u"/opt/b\u00FCndel/\u20AC");
  EXPECT_EQ(taken.flags(), 0);
  EXPECT_EQ(taken, kit::filesystem::path("/opt/b\xC3\xBCndel/\xE2\x82\xAC"));
  EXPECT_EQ(taken.std_path(), native);
  EXPECT_EQ(kit::filesystem::path(std::string("relative/x")).std_path(), std::filesystem::path("relative/x"));
  EXPECT_TRUE(kit::filesystem::path().std_path().empty());
}

} // namespace

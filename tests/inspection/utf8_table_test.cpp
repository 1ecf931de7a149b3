#include <relay/us_container/inspection.h>
#include <relay/us_container/output_text.h>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using relay::us_container::isUtf8;
using relay::us_container::printableText;

struct Sequence {
  const char* what;
  std::string bytes;
  // How the text escapes show the bytes.
  std::string shown;
};

void PrintTo(const Sequence& sequence, std::ostream* out) {
  *out << sequence.what;
}

std::string percentDecoded(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      bytes += text[at];
    }
  }
  return bytes;
}

// The bundle's location as the snapshot's JSON writes it, the whole bundle object.
nlohmann::json writtenBundle(const std::string& location) {
  relay::us_container::BundleView bundle;
  bundle.id = 3;
  bundle.state = "ACTIVE";
  bundle.symbolicName = "b";
  bundle.location = location;
  relay::us_container::Snapshot snapshot;
  snapshot.bundles.push_back(std::move(bundle));
  return nlohmann::json::parse(relay::us_container::toJson(snapshot)).at("bundles").at(0);
}

// Each sequence stands in the middle of a text and at its very end, where a check that reads past
// the end or takes the end for a boundary would show.
std::vector<std::string> placements(const std::string& bytes) {
  return {"a" + bytes + "z", "a" + bytes};
}

std::vector<std::string> placementsShown(const std::string& shown) {
  return {"a" + shown + "z", "a" + shown};
}

class IllFormedUtf8 : public ::testing::TestWithParam<Sequence> {};

TEST_P(IllFormedUtf8, IsRefusedByTheCheckEscapedAndKeptAsBytesInJson) {
  const auto& sequence = GetParam();
  const auto texts = placements(sequence.bytes);
  const auto shown = placementsShown(sequence.shown);
  for (std::size_t index = 0; index < texts.size(); ++index) {
    const std::string& text = texts[index];
    SCOPED_TRACE(index == 0 ? "in the middle" : "at the end");
    EXPECT_FALSE(isUtf8(text));
    EXPECT_EQ(printableText(text), shown[index]);

    const auto written = writtenBundle(text);
    ASSERT_TRUE(written.contains("locationBytes")) << written.dump();
    EXPECT_EQ(percentDecoded(written.at("locationBytes").get<std::string>()), text);
    EXPECT_TRUE(isUtf8(written.at("location").get<std::string>()));
    EXPECT_THAT(written.at("location").get<std::string>(), ::testing::HasSubstr("\xef\xbf\xbd"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, IllFormedUtf8,
    ::testing::Values(Sequence{"OverlongNul", "\xc0\x80", "\\xc0\\x80"},
                      Sequence{"OverlongTwoBytes", "\xc1\xbf", "\\xc1\\xbf"},
                      Sequence{"OverlongThreeBytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
                      Sequence{"OverlongThreeBytesHighest", "\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},
                      Sequence{"OverlongFourBytes", "\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},
                      Sequence{"OverlongFourBytesHighest", "\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
                      Sequence{"FirstSurrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      Sequence{"LastSurrogate", "\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
                      Sequence{"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                      Sequence{"LeadF5", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
                      Sequence{"LeadF7", "\xf7\xbf\xbf\xbf", "\\xf7\\xbf\\xbf\\xbf"},
                      Sequence{"FiveBytes", "\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},
                      Sequence{"SixBytes", "\xfc\x84\x80\x80\x80\x80", "\\xfc\\x84\\x80\\x80\\x80\\x80"},
                      Sequence{"LeadFe", "\xfe", "\\xfe"}, Sequence{"LeadFf", "\xff", "\\xff"},
                      Sequence{"TruncatedTwoBytes", "\xc3", "\\xc3"},
                      Sequence{"TruncatedThreeBytes", "\xe2\x82", "\\xe2\\x82"},
                      Sequence{"TruncatedFourBytes", "\xf0\x9f\x98", "\\xf0\\x9f\\x98"},
                      Sequence{"TruncatedFourBytesAfterOne", "\xf0\x9f", "\\xf0\\x9f"},
                      Sequence{"LeadThenAscii",
                               "\xe2"
                               "a",
                               "\\xe2"
                               "a"},
                      Sequence{"StrayContinuation", "\x80", "\\x80"},
                      Sequence{"StrayLastContinuation", "\xbf", "\\xbf"},
                      Sequence{"ContinuationAfterACharacter", "\xc3\xa9\xa9", "\xc3\xa9\\xa9"},
                      Sequence{"ContinuationAfterAFourByteCharacter", "\xf0\x9f\x98\x80\x80",
                               "\xf0\x9f\x98\x80\\x80"}),
    [](const ::testing::TestParamInfo<Sequence>& param) { return std::string(param.param.what); });

// A text that ends inside a sequence whose remaining bytes follow in memory, as a view into a
// longer text does: the check must stop at the text's end, not read on.
TEST(IllFormedUtf8Cut, ASequenceCutOffByTheEndOfTheTextIsRefused) {
  for (const std::string whole : {"a\xc3\xa9", "a\xe2\x82\xac", "a\xf0\x9f\x98\x80"}) {
    for (std::size_t length = 2; length < whole.size(); ++length) {
      const std::string_view cut(whole.data(), length);
      SCOPED_TRACE(relay::us_container::percentEncoded(whole) + " cut to " + std::to_string(length));
      EXPECT_FALSE(isUtf8(cut));
      std::string shown = "a";
      for (std::size_t at = 1; at < length; ++at) {
        shown += "\\x" + relay::us_container::percentEncoded(whole.substr(at, 1)).substr(1);
      }
      EXPECT_EQ(printableText(cut), shown);
    }
    EXPECT_TRUE(isUtf8(whole));
  }
}

// The edges of the ranges those bounds leave: each is accepted and written as it is.
TEST(WellFormedUtf8, EveryEdgeOfTheRangesIsAccepted) {
  const std::vector<std::string> edges{"\x7f",
                                       "\xc2\xa0",
                                       "\xdf\xbf",
                                       "\xe0\xa0\x80",
                                       "\xe0\xbf\xbf",
                                       "\xe1\x80\x80",
                                       "\xec\xbf\xbf",
                                       "\xed\x80\x80",
                                       "\xed\x9f\xbf",
                                       "\xee\x80\x80",
                                       "\xef\xbf\xbf",
                                       "\xf0\x90\x80\x80",
                                       "\xf0\xbf\xbf\xbf",
                                       "\xf1\x80\x80\x80",
                                       "\xf3\xbf\xbf\xbf",
                                       "\xf4\x80\x80\x80",
                                       "\xf4\x8f\xbf\xbf"};
  for (const auto& edge : edges) {
    const std::string text = "a" + edge + "z";
    SCOPED_TRACE(relay::us_container::percentEncoded(edge));
    EXPECT_TRUE(isUtf8(text));
    if (edge != "\x7f") {
      EXPECT_EQ(printableText(text), text);
    }
    const auto written = writtenBundle(text);
    EXPECT_FALSE(written.contains("locationBytes"));
    EXPECT_EQ(written.at("location"), text);
  }
}

} // namespace

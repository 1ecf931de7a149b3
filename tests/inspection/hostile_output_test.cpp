#include <relay/us_container/inspection.h>

#include <cppmicroservices/Any.h>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using relay::us_container::BundleView;
using relay::us_container::Snapshot;
using ::testing::HasSubstr;

// Turns %xx back into the byte it stands for, so "odd%c3" gives "odd" and the byte c3. A percent
// sign with fewer than two characters after it is copied as it is; two characters that do not
// begin with a hex number make std::stoi throw.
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

Snapshot oneBundle(BundleView bundle) {
  bundle.id = 7;
  bundle.state = "ACTIVE";
  Snapshot snapshot;
  snapshot.bundles.push_back(std::move(bundle));
  return snapshot;
}

// Graphviz refuses a NUL and a quoted string of 16 384 bytes or more, and warns on bytes that are
// not UTF-8; every graph we write must render all the same.
TEST(HostileDot, EveryLabelRendersAndShowsWhatItHolds) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown; // a part of the DOT text that shows the hostile part
  };
  // The NUL case passes its length, as a plain literal would end at the NUL. The 9000 two-byte
  // characters make 18 000 bytes, so a limit counted in characters would let them through.
  const std::vector<Case> cases{
      {"a NUL", std::string("nul\0here", 8), "nul\\\\x00here"},
      {"a long run", std::string(20000, 'x'), "xxxx\" + \"xxxx"},
      {"a long run of quotes", std::string(20000, '"'), "\\\"\" + \"\\\""},
      {"a long run of two-byte characters",
       [] {
         std::string text;
         for (int index = 0; index < 9000; ++index) {
           text += "\xc3\xa9";
         }
         return text;
       }(),
       "\xc3\xa9\xc3\xa9"},
      {"bytes that are not UTF-8 and control characters", "bad\xff\xfe\x1b[2J\r",
       "bad\\\\xff\\\\xfe\\\\x1b[2J\\\\r"},
  };
  for (const auto& testCase : cases) {
    BundleView bundle;
    bundle.symbolicName = testCase.name;
    const std::string dot = relay::us_container::toDot(oneBundle(bundle));
    EXPECT_THAT(dot, HasSubstr(testCase.shown)) << testCase.what;
#ifdef RELAY_DOT
    const auto file =
        std::filesystem::temp_directory_path() / ("relay-hostile-" + std::to_string(::getpid()) + ".dot");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Graphviz reads it.
    std::ofstream(file, std::ios::binary) << dot;
    const std::string command =
        std::string(RELAY_DOT) + " -Tsvg -o /dev/null " + file.string() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << testCase.what << " does not render";
    std::filesystem::remove(file);
#endif
  }
}

TEST(HostileJson, NamesThatAreNotUtf8KeepTheirBytesBeside) {
  BundleView bundle;
  bundle.symbolicName = "fine";
  bundle.location = "/bundles/lib\xff\xfe.so";
  bundle.recordedAs = {"plain", "odd\xc3"};
  const auto document = nlohmann::json::parse(relay::us_container::toJson(oneBundle(bundle)));

  const auto& written = document.at("bundles").at(0);
  // Each of the two bad bytes becomes one U+FFFD, which is ef bf bd in UTF-8.
  EXPECT_EQ(written.at("location"), "/bundles/lib\xef\xbf\xbd\xef\xbf\xbd.so");
  EXPECT_EQ(percentDecoded(written.at("locationBytes")), bundle.location);
  // The list of bytes runs parallel to recordedAs: null stands where the name was fine, so
  // positions still match.
  EXPECT_EQ(written.at("recordedAsBytes"), nlohmann::json::parse(R"([null, "odd%c3"])"));
  EXPECT_FALSE(written.contains("symbolicNameBytes"));
}

TEST(HostileJson, ADeepValueIsWrittenCompactlyAndSaysSo) {
  cppmicroservices::Any deep = std::string("bottom");
  for (int level = 0; level < 3000; ++level) {
    std::vector<cppmicroservices::Any> wrapper;
    wrapper.push_back(std::move(deep));
    deep = std::move(wrapper);
  }
  BundleView bundle;
  bundle.filters = deep;
  const std::string text = relay::us_container::toJson(oneBundle(bundle));
  // Indented all the way down it would be about nine megabytes.
  EXPECT_LT(text.size(), 100000U);

  // Down through the arrays, and through each cut by its compact text, to the bottom; by pointer,
  // since copying a deep value takes a call per level.
  std::vector<nlohmann::json> documents{nlohmann::json::parse(text)};
  const nlohmann::json* value = &documents.back().at("bundles").at(0).at("filters");
  int levels = 0;
  int cuts = 0;
  int firstCutAt = -1;
  while (!value->is_string()) {
    if (value->is_array()) {
      value = &value->at(0);
      ++levels;
    } else {
      if (cuts == 0) {
        firstCutAt = levels;
      }
      EXPECT_EQ(value->at("cutAtDepth"), 64);
      documents.push_back(nlohmann::json::parse(value->at("compactJson").get<std::string>()));
      value = &documents.back();
      ++cuts;
    }
  }
  EXPECT_EQ(levels, 3000);
  EXPECT_GE(cuts, 1);
  // The filters lie three levels below the document (its object, "bundles", the bundle's object):
  // the array at depth 64 is the first one written compactly.
  EXPECT_EQ(firstCutAt, 64 - 3);
  EXPECT_EQ(*value, "bottom");
}

} // namespace

// Hostile input for the in-tree framework's own parsers, and bundle files whose embedded manifest
// is hostile. Built only with the in-tree framework, whose internals these are.
#include "bad_input_fixture.h"

#include "ldap/ldap_filter.h"
#include "manifest/manifest_parser.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/ServiceProperties.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

using cppmicroservices::Any;
using cppmicroservices::AnyMap;
using cppmicroservices::detail::LdapFilter;
using cppmicroservices::detail::parseManifest;
using relay::us_container::FilterTable;
using relay::us_container::MicroServicesContainer;

// `depth` levels of `op` ('&', '|' or '!') around one comparison.
std::string nestedFilter(char op, std::size_t depth) {
  std::string text;
  for (std::size_t level = 0; level < depth; ++level) {
    text += '(';
    text += op;
  }
  text += "(name=x)";
  text.append(depth, ')');
  return text;
}

// The parser accepts nesting up to LdapFilter::kMaxDepth and refuses anything deeper with
// std::invalid_argument, however deep: it never recurses past the limit.
TEST(InTreeLdapFilter, NestingPastTheDocumentedDepthIsRefused) {
  const cppmicroservices::ServiceProperties properties{{"name", Any(std::string("x"))}};
  for (const char op : {'&', '|', '!'}) {
    for (const std::size_t depth : {std::size_t{1}, std::size_t{255}, LdapFilter::kMaxDepth}) {
      SCOPED_TRACE(std::string(1, op) + " nested " + std::to_string(depth));
      const LdapFilter filter = LdapFilter::parse(nestedFilter(op, depth));
      EXPECT_EQ(filter.match(properties), op != '!' || depth % 2 == 0);
    }
    for (const std::size_t depth : {LdapFilter::kMaxDepth + 1, std::size_t{10000}, std::size_t{1000000}}) {
      SCOPED_TRACE(std::string(1, op) + " nested " + std::to_string(depth));
      try {
        LdapFilter::parse(nestedFilter(op, depth));
        ADD_FAILURE() << "accepted";
      } catch (const std::invalid_argument& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("nesting deeper than 256 levels"), std::string::npos);
      }
    }
  }
  // Opening parentheses alone, a million of them, are refused as well.
  EXPECT_THROW(LdapFilter::parse(std::string(1000000, '(')), std::invalid_argument);
  EXPECT_THROW(LdapFilter::parse(std::string(1000000, '!')), std::invalid_argument);
}

std::string nestedArrays(std::size_t depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

struct ManifestCase {
  const char* label;
  std::string json;
  const char* fault; // a part of the error's text; empty: the manifest is accepted
};

// Malformed manifests are refused with std::runtime_error saying what is wrong; the rest is
// accepted with the kinds of the values as they stand.
TEST(InTreeManifestParser, MalformedManifestsAreRefusedWithTheirFault) {
  const std::vector<ManifestCase> cases{
      {"empty", "", "not valid JSON"},
      {"truncated", "{\"bundle.symbolic_name\": \"x\", \"ax\": {", "not valid JSON"},
      {"a trailing comma", "{\"a\": 1,}", "not valid JSON"},
      {"text after the object", "{\"a\": 1} {}", "not valid JSON"},
      {"invalid UTF-8 in a string", "{\"a\": \"\xff\"}", "not valid JSON"},
      {"a lone surrogate", "{\"a\": \"\\ud800\"}", "not valid JSON"},
      {"a NUL byte inside", std::string("{\"a\": \0 1}", 10), "not valid JSON"},
      {"an array", "[{\"a\": 1}]", "top level is not a JSON object"},
      {"a string", "\"manifest\"", "top level is not a JSON object"},
      {"null", "null", "top level is not a JSON object"},
      {"nested past the limit", nestedArrays(cppmicroservices::detail::kMaxManifestDepth + 1),
       "deeper than 256"},
      {"nested a million deep", nestedArrays(1000000), "deeper than 256"},
      {"nested to the limit", nestedArrays(cppmicroservices::detail::kMaxManifestDepth), ""},
      {"wrong kinds", "{\"ax\": {\"component\": {\"name\": 42}, \"relayFilters\": \"linux\"}}", ""},
      {"a NUL escape in a key", "{\"a\\u0000b\": 1}", ""},
  };
  for (const auto& hostile : cases) {
    SCOPED_TRACE(hostile.label);
    if (*hostile.fault == '\0') {
      EXPECT_NO_THROW(parseManifest(hostile.json));
      continue;
    }
    try {
      parseManifest(hostile.json);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(hostile.fault), std::string::npos) << refusal.what();
    }
  }
}

// The JSON reader ends its input at a NUL byte: what follows is never read, so it can neither
// add to the headers nor break them.
TEST(InTreeManifestParser, NothingAfterANulByteIsRead) {
  const AnyMap headers = parseManifest(std::string("{\"a\": 1}\0{\"b\": 2} and more", 26));
  EXPECT_EQ(headers.size(), 1U);
  ASSERT_EQ(headers.count("a"), 1U);
  EXPECT_EQ(cppmicroservices::any_cast<int>(headers.at("a")), 1);
}

// What the accepted manifests of the table above hold.
TEST(InTreeManifestParser, AcceptedManifestsHoldTheirValuesAsTheyStand) {
  const AnyMap escaped = parseManifest("{\"a\\u0000b\": 1}");
  ASSERT_EQ(escaped.size(), 1U);
  EXPECT_EQ(escaped.begin()->first, std::string("a\0b", 3));
  EXPECT_EQ(cppmicroservices::any_cast<int>(escaped.begin()->second), 1);

  const AnyMap wrongKinds =
      parseManifest("{\"ax\": {\"component\": {\"name\": 42}, \"relayFilters\": \"linux\"}}");
  EXPECT_EQ(cppmicroservices::any_cast<int>(wrongKinds.AtCompoundKey("ax.component.name")), 42);
  EXPECT_EQ(cppmicroservices::any_cast<std::string>(wrongKinds.AtCompoundKey("ax.relayFilters")), "linux");

  Any level = parseManifest(nestedArrays(cppmicroservices::detail::kMaxManifestDepth)).at("a");
  std::size_t arrays = 0;
  while (level.Type() == typeid(std::vector<Any>)) {
    ++arrays;
    const auto& elements = cppmicroservices::ref_any_cast<std::vector<Any>>(level);
    if (elements.empty()) {
      break;
    }
    ASSERT_EQ(elements.size(), 1U);
    level = Any(elements.front());
  }
  EXPECT_EQ(arrays, cppmicroservices::detail::kMaxManifestDepth - 1);
}

TEST(InTreeManifestParser, HugeArraysAreReadWhole) {
  std::string json = "{\"ax\": {\"relayFilters\": [";
  for (int element = 0; element < 200000; ++element) {
    json += "{\"os\": \"other\"},";
  }
  json += "{\"os\": \"linux\"}], \"list\": [" + std::string(1000000 * 2, ' ') + "1]}}";
  const AnyMap headers = parseManifest(json);
  const Any filters = headers.AtCompoundKey("ax.relayFilters");
  ASSERT_EQ(filters.Type(), typeid(std::vector<Any>));
  EXPECT_EQ(cppmicroservices::ref_any_cast<std::vector<Any>>(filters).size(), 200001U);
  EXPECT_TRUE(relay::us_container::checkFilter(filters, {{"os", {"linux", true}}}, "huge"));
}

// A copy of a built bundle whose last trailer carries `manifest` in place of its own (see
// cmake/RelayEmbedManifest.cmake: the reader takes the trailer at the end of the file).
std::string craftBundle(BundleDir& dir, const std::string& fileName, const std::string& manifest,
                        const std::string& lengthDigits = "") {
  std::ifstream in(builtBundle("bi_name_number"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string digits = std::to_string(manifest.size());
  digits.insert(0, 20 - digits.size(), '0');
  bytes += "\nRELAY-BUNDLE-MANIFEST-BEGIN\n" + manifest + (lengthDigits.empty() ? digits : lengthDigits) +
           "RELAY-BUNDLE-MANIFEST-END\n";
  return dir.addFile(fileName, bytes);
}

// Bundle files whose manifest is malformed: the directory install passes over the framework's
// refusal with its reason, so the start of all bundles records nothing, and a start by name,
// which names the file, logs the refusal.
TEST_F(BadInputTest, ABundleFileWithAMalformedManifestIsRefusedAtInstall) {
  const std::vector<std::pair<const char*, std::string>> manifests{
      {"truncated JSON", "{\"bundle.symbolic_name\": \"bi_crafted\", \"ax\": {"},
      {"not an object", "[\"bi_crafted\"]"},
      {"no symbolic name", "{\"ax\": {\"component\": {\"name\": \"bi_crafted\"}}}"},
      {"a symbolic name of a wrong kind", "{\"bundle.symbolic_name\": 42}"},
      {"nested too deep", "{\"bundle.symbolic_name\": \"bi_crafted\", \"a\": " + std::string(300, '[') +
                              std::string(300, ']') + "}"},
      {"empty", ""},
  };
  for (const auto& [label, manifest] : manifests) {
    SCOPED_TRACE(label);
    log.clear();
    LogCapture installLog(bedrock::cppmicroservices::install_channel);
    BundleDir crafted;
    const auto file = craftBundle(crafted, "libbi_crafted.so", manifest);
    MicroServicesContainer container(context, crafted.hostPath());
    EXPECT_NO_THROW(container.startAllBundles());
    EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{});
    EXPECT_EQ(installLog.matching("Passing over " + file + ": the framework refused it: ").size(), 1U);
    ASSERT_NO_THROW(container.startBundle("bi_crafted"));
    EXPECT_EQ(logged(bedrock::log::severity::error, "Unable to install bundle: bi_crafted from ").size(), 1U);
    EXPECT_EQ(installedBundles(), 1U);
  }
}

// A manifest with a filter list of two hundred thousand elements installs and is judged whole.
TEST_F(BadInputTest, ABundleWithAHugeFilterListIsJudgedWhole) {
  std::string filters;
  for (int element = 0; element < 200000; ++element) {
    filters += "{\"os\": \"other\"},";
  }
  const std::string location = craftBundle(
      dir, "libbi_crafted_huge.so",
      "{\"bundle.symbolic_name\": \"bi_crafted_huge\", \"ax\": {\"component\": {\"name\": \"huge\"}, "
      "\"relayFilters\": [" +
          filters + "{\"os\": \"linux\"}]}}");
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundles(FilterTable{{"os", {"linux", true}}});
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{location});
  container.unload();
  EXPECT_EQ(installed("bi_crafted_huge").GetState(), cppmicroservices::Bundle::STATE_RESOLVED);
}

// A file that ends like a manifest trailer but whose length field is nonsense carries no
// manifest: the installer passes it over as a file that is no bundle.
TEST_F(BadInputTest, AFileWithAnImpossibleTrailerIsNoBundle) {
  const std::string target = dir.add("bi_target");
  craftBundle(dir, "libbi_crafted_long.so", "{}", "99999999999999999999");
  craftBundle(dir, "libbi_crafted_short.so", "{}", "00000000000000999999");
  MicroServicesContainer container(context, dir.hostPath());
  ASSERT_NO_THROW(container.startAllBundles());
  EXPECT_EQ(container.listManuallyLoadedBundles(), Texts{target});
}

} // namespace
} // namespace relay::test

/*
 * Checks the building blocks for deciding whether a file is accepted: its SHA-256 digest, a digest
 * list as sha256sum prints it, and the names of the policies. A list looks a file up by name,
 * hashes its content and returns the reason for refusing it, or nothing when the digest matches.
 */
#include "support/bundle_dir.h"

#include <bedrock/trust.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using relay::test::BundleDir;
using ::testing::HasSubstr;

const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256, IsTheStandardDigestOfTheFilesBytes) {
  BundleDir dir;
  EXPECT_EQ(bedrock::sha256_of(dir.addFile("abc", "abc")), abcDigest);
  EXPECT_EQ(bedrock::sha256_of(dir.addFile("empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A missing file throws, so it cannot be mistaken for an empty one, which has a digest of its
  // own.
  EXPECT_THROW(bedrock::sha256_of(dir.path() / "missing"), std::system_error);
}

TEST(DigestList, ReadsTheLinesSha256sumWritesAndMatchesByFileName) {
  BundleDir dir;
  const auto abc = dir.addFile("abc", "abc");
  struct Case {
    std::string line;
    // The name to ask for once folders are dropped and the backslash escapes, announced by a
    // leading backslash, are undone.
    std::string listedAs;
  };
  const std::vector<Case> cases{
      {abcDigest + "  abc", "abc"},
      {abcDigest + " *abc", "abc"},
      {abcDigest + "  some/folder/abc", "abc"},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  abc", "abc"},
      {"\\" + abcDigest + "  a\\\\b\\nc", "a\\b\nc"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.line);
    const auto list = bedrock::digest_list::parse("\n" + item.line + "\n", "the list");
    // refusal takes the name apart from the path, so the same file abc can be looked up under each
    // listed name.
    EXPECT_EQ(list.refusal(item.listedAs, abc), std::nullopt);
    EXPECT_THAT(list.refusal("other", abc).value_or(""),
                HasSubstr("other is not listed in the digest list the list"));
  }
  // The right digest is present but under cba: name and digest have to match on the same line.
  const auto wrong =
      bedrock::digest_list::parse(std::string(64, '0') + "  abc\n" + abcDigest + "  cba\n", "l");
  EXPECT_THAT(wrong.refusal("abc", abc).value_or(""),
              HasSubstr("its SHA-256 " + abcDigest + " is not the one listed for abc"));
  // The same name listed twice admits either content.
  const auto both =
      bedrock::digest_list::parse(std::string(64, '0') + "  abc\n" + abcDigest + "  abc\n", "l");
  EXPECT_EQ(both.refusal("abc", abc), std::nullopt);
}

TEST(DigestList, RefusesAListWithALineThatIsNoDigestAndName) {
  for (const std::string& line :
       {std::string(63, 'a') + "  abc", std::string(64, 'g') + "  abc", std::string(64, 'a') + " abc",
        std::string(64, 'a') + "  ", std::string(64, 'a') + "-- abc", "\\" + std::string(64, 'a') + "  a\\qb",
        std::string(64, 'a') + "  folder/", "SHA256 (abc) = " + abcDigest}) {
    SCOPED_TRACE(line);
    try {
      // A good line comes first, so the error has to count lines, and one bad line rejects the
      // whole list.
      bedrock::digest_list::parse(abcDigest + "  fine\n" + line + "\n", "my.sha256");
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr("the digest list my.sha256 has on line 2"));
    }
  }
  EXPECT_THROW(bedrock::digest_list::read("/nonexistent/list"), std::runtime_error);
}

TEST(TrustPolicy, NamesEachPolicyAndNothingElse) {
  for (const auto policy :
       {bedrock::trust_policy::off, bedrock::trust_policy::warn, bedrock::trust_policy::enforce}) {
    EXPECT_EQ(bedrock::trust_policy_named(bedrock::trust_policy_name(policy)), policy);
  }
  // Matching is case-sensitive, and an unknown name gives no value, so no policy is silently
  // chosen.
  EXPECT_EQ(bedrock::trust_policy_named("Enforce"), std::nullopt);
  EXPECT_EQ(bedrock::trust_policy_named(""), std::nullopt);
}

} // namespace

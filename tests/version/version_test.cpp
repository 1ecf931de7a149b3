/*
 * Checks that the version macros, the loaded library's answers and the version the build gives the
 * project agree.
 */
#include <relay/us_container/version.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using relay::us_container::libraryVersion;
using relay::us_container::libraryVersionString;

TEST(Version, TheMacrosAreTheProjectsVersion) {
  // Joined with dots, so 1, 2 and 3 would read "1.2.3".
  EXPECT_EQ(std::to_string(RELAY_US_CONTAINER_VERSION_MAJOR) + "." +
                std::to_string(RELAY_US_CONTAINER_VERSION_MINOR) + "." +
                std::to_string(RELAY_US_CONTAINER_VERSION_PATCH),
            RELAY_TEST_PROJECT_VERSION);
  EXPECT_STREQ(RELAY_US_CONTAINER_VERSION_STRING, RELAY_TEST_PROJECT_VERSION);
}

TEST(Version, TheLoadedLibraryAnswersTheVersionItWasBuiltAs) {
  // The macros are fixed when this test compiles, while these calls answer from the library, so a
  // mismatched pair fails here.
  const auto version = libraryVersion();
  EXPECT_EQ(version.major, RELAY_US_CONTAINER_VERSION_MAJOR);
  EXPECT_EQ(version.minor, RELAY_US_CONTAINER_VERSION_MINOR);
  EXPECT_EQ(version.patch, RELAY_US_CONTAINER_VERSION_PATCH);
  EXPECT_STREQ(libraryVersionString(), RELAY_TEST_PROJECT_VERSION);
}

} // namespace

#include "trust/trust_fixture.h"

#include "support/framework_queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RELAY_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RELAY_UNDER_SANITIZER 1
#endif
#ifndef RELAY_UNDER_SANITIZER
#define RELAY_UNDER_SANITIZER 0
#endif

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Kind = us_container::WatchEvent::Kind;

/// Takes every descriptor the process may still open, under a limit lowered for it, until release().
class DescriptorsTaken {
public:
  DescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &m_limit);
    std::size_t open = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      (void)entry;
      ++open;
    }
    rlimit lowered = m_limit;
    lowered.rlim_cur = open + 16;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int taken = ::open("/dev/null", O_RDONLY | O_CLOEXEC); taken >= 0;
         taken = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
      m_taken.push_back(taken);
    }
  }
  ~DescriptorsTaken() { release(); }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

  void release() {
    for (const int taken : m_taken) {
      ::close(taken);
    }
    m_taken.clear();
    ::setrlimit(RLIMIT_NOFILE, &m_limit);
  }

private:
  rlimit m_limit{};
  std::vector<int> m_taken;
};

using TransientFailure = TrustTest;

// A deploy that failed for lack of descriptors is tried again on its own once they are back, though
// the file never changes again.
TEST_F(TransientFailure, ADeployThatRanOutOfDescriptorsIsTriedAgain) {
  if (RELAY_UNDER_SANITIZER) {
    GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own, which the test takes away";
  }
  startWatcher();
  const fs::path staged = root.path() / builtBundle("wd_versioned_v1").filename();
  fs::copy_file(builtBundle("wd_versioned_v1"), staged);
  const std::string name = staged.filename().string();
  {
    DescriptorsTaken taken;
    // A rename takes no descriptor; the watcher's copy does.
    fs::rename(staged, bundles / name);
    ASSERT_TRUE(events.waitFor(name, 1));
    taken.release();
  }
  const auto first = events.of(name).front();
  EXPECT_EQ(first.kind, Kind::failed);
  EXPECT_THAT(first.reason, HasSubstr("Too many open files"));
  ASSERT_TRUE(events.waitFor(name, 3)) << ::testing::PrintToString(events.of(name).size());
  EXPECT_EQ(events.of(name).back().kind, Kind::started);
  const auto running = bundlesNamed(context, "wd_versioned");
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
}

} // namespace
} // namespace relay::test

#include "trust/trust_fixture.h"

#include "support/framework_queries.h"

#include <bedrock/trust.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using Kind = us_container::WatchEvent::Kind;

/// Runs `swap` once, the first time a bundle file is checked, between the check and its use.
class SwapAfterCheck {
public:
  explicit SwapAfterCheck(std::function<void()> swap) {
    bedrock::set_checked_hook([this, swap = std::move(swap)](const fs::path&) {
      if (!m_done) {
        m_done = true;
        swap();
      }
    });
  }
  ~SwapAfterCheck() { bedrock::set_checked_hook({}); }
  SwapAfterCheck(const SwapAfterCheck&) = delete;
  SwapAfterCheck& operator=(const SwapAfterCheck&) = delete;
  bool done() const { return m_done; }

private:
  bool m_done = false;
};

enum class Entry { directoryStart, namedStart, watcher };
enum class Swap { fileRenamedOver, linkFlipped };

struct SwapCase {
  std::string name;
  Entry entry;
  Swap swap;
  /// A world-writable bundle directory under warn, or a directory nobody else can write under enforce.
  bool othersCanWrite;
  /// A digest list of the first build.
  bool digests;
};

void PrintTo(const SwapCase& param, std::ostream* out) {
  *out << param.name;
}

const std::vector<SwapCase>& swapCases() {
  static const std::vector<SwapCase> table{
      {"DirectoryStartFileRenamedOverUnderWarn", Entry::directoryStart, Swap::fileRenamedOver, true, false},
      {"DirectoryStartLinkFlippedUnderWarn", Entry::directoryStart, Swap::linkFlipped, true, false},
      {"DirectoryStartFileRenamedOverWithDigests", Entry::directoryStart, Swap::fileRenamedOver, false, true},
      {"DirectoryStartLinkFlippedWithDigestsUnderWarn", Entry::directoryStart, Swap::linkFlipped, true, true},
      {"DirectoryStartLinkFlippedUnderEnforce", Entry::directoryStart, Swap::linkFlipped, false, false},
      {"NamedStartFileRenamedOverUnderWarn", Entry::namedStart, Swap::fileRenamedOver, true, false},
      {"NamedStartLinkFlippedUnderEnforce", Entry::namedStart, Swap::linkFlipped, false, false},
      {"NamedStartFileRenamedOverWithDigestsUnderWarn", Entry::namedStart, Swap::fileRenamedOver, true, true},
      {"WatcherFileRenamedOverWithDigests", Entry::watcher, Swap::fileRenamedOver, false, true},
      {"WatcherLinkFlippedUnderEnforce", Entry::watcher, Swap::linkFlipped, false, false},
      {"WatcherFileRenamedOverUnderWarn", Entry::watcher, Swap::fileRenamedOver, true, false},
  };
  return table;
}

class SwappedAfterTheCheck : public TrustTest, public ::testing::WithParamInterface<SwapCase> {};

// Whatever is put at the file's path once it was checked, the build that was checked is the one
// that runs, or none: every time, as the swap comes between the check and the use.
TEST_P(SwappedAfterTheCheck, TheCheckedBuildRuns) {
  const auto& param = GetParam();
  fs::create_directories(bundles);
  const fs::path file = bundles / builtBundle("wd_versioned_v1").filename();
  const fs::path store = root.path() / "store";
  fs::create_directory(store);
  const fs::path first = store / "v1" / file.filename();
  // The other build lies where anybody can write, as another user's would.
  const fs::path second = root.path() / "drop" / file.filename();
  fs::create_directories(first.parent_path());
  fs::create_directories(second.parent_path());
  fs::permissions(second.parent_path(), fs::perms::all, fs::perm_options::replace);
  fs::copy_file(builtBundle("wd_versioned_v1"), first);
  fs::copy_file(builtBundle("wd_versioned_v2"), second);
  if (param.swap == Swap::linkFlipped) {
    fs::create_symlink(first, file);
  } else {
    fs::copy_file(first, file);
  }

  bedrock::trust_settings settings;
  settings.policy = param.othersCanWrite ? bedrock::trust_policy::warn : bedrock::trust_policy::enforce;
  if (param.othersCanWrite) {
    fs::permissions(bundles, fs::perms::all, fs::perm_options::replace);
  }
  if (param.digests) {
    const fs::path list = root.path() / "digests.sha256";
    std::ofstream(list) << bedrock::sha256_of(first) << "  " << file.filename().string() << "\n";
    settings.digests = std::make_shared<const bedrock::digest_list>(bedrock::digest_list::read(list));
  }
  us_container::WatchOptions options;
  options.trustPolicy = settings.policy;
  const TrustSettingsScope scope(settings);

  const SwapAfterCheck swap([&] {
    const fs::path staged = bundles / ".staged";
    if (param.swap == Swap::linkFlipped) {
      fs::create_symlink(second, staged);
    } else {
      fs::copy_file(second, staged);
    }
    fs::rename(staged, file);
  });
  const std::string name = file.filename().string();
  switch (param.entry) {
  case Entry::directoryStart:
    container().startAllBundles();
    break;
  case Entry::namedStart:
    container().startBundle(name);
    break;
  case Entry::watcher:
    startWatcher(options);
    break;
  }
  ASSERT_TRUE(swap.done()) << "the file was never checked";
  if (param.entry == Entry::watcher) {
    // The watcher sees the file change under it and looks again: the checked build, the next one
    // refused, or (under warn) the next one judged and warned about as its own change.
    ASSERT_TRUE(events.waitFor(name, 1));
    watcher->stop();
    for (const auto& event : events.of(name)) {
      if (event.kind == Kind::updated) {
        EXPECT_TRUE(param.othersCanWrite) << "an update to a build that was never checked";
      }
    }
    for (const auto& bundle : bundlesNamed(context, "wd_versioned")) {
      EXPECT_TRUE(param.othersCanWrite || bundle.GetVersion().ToString() == "1.0.0");
    }
    return;
  }
  const auto running = bundlesNamed(context, "wd_versioned");
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running.front().GetVersion().ToString(), "1.0.0");
  EXPECT_EQ(running.front().GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedAfterTheCheck, ::testing::ValuesIn(swapCases()),
                         [](const ::testing::TestParamInfo<SwapCase>& param) { return param.param.name; });

} // namespace
} // namespace relay::test

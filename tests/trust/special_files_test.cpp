#include "trust/trust_fixture.h"

#include "support/framework_queries.h"

#include <bedrock/install.h>
#include <bedrock/trust.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Kind = us_container::WatchEvent::Kind;

/// A socket bound at a path while it lives.
class BoundSocket {
public:
  explicit BoundSocket(const fs::path& path) : m_socket(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (m_socket < 0 || text.size() >= sizeof(address.sun_path)) {
      throw std::runtime_error("cannot make a socket for " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(m_socket);
      throw std::runtime_error("cannot bind a socket at " + text);
    }
  }
  ~BoundSocket() { ::close(m_socket); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

private:
  int m_socket;
};

struct SpecialFiles {
  fs::path fifo;
  fs::path socket;
  fs::path device;
  std::unique_ptr<BoundSocket> bound;
};

/// A FIFO, a bound socket and a device with bundle names in `folder`: a device of its own when run
/// as root, else a link to /dev/null.
SpecialFiles makeSpecialFiles(const fs::path& folder) {
  SpecialFiles files{folder / "libfifo.so", folder / "libsocket.so", folder / "libdevice.so", nullptr};
  if (::mkfifo(files.fifo.c_str(), 0600) != 0) {
    throw std::runtime_error("cannot make a FIFO");
  }
  files.bound = std::make_unique<BoundSocket>(files.socket);
  if (::geteuid() != 0 || ::mknod(files.device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    fs::create_symlink("/dev/null", files.device);
  }
  return files;
}

using SpecialFile = TrustTest;

// None is waited on: each is passed over at once with its reason, and the regular bundle beside them
// installs.
TEST_F(SpecialFile, TheStartsPassOverAFifoASocketAndADeviceWithTheirReasons) {
  addBundle("wd_versioned_v1");
  const auto files = makeSpecialFiles(bundles);
  const TrustSettingsScope enforce({bedrock::trust_policy::enforce, nullptr});
  container().startAllBundles();

  EXPECT_EQ(bundlesNamed(context, "wd_versioned").size(), 1U);
  for (const auto& path : {files.fifo, files.socket, files.device}) {
    const auto records = installLog.matching("Passing over " + path.string() + ": ");
    ASSERT_EQ(records.size(), 1U) << path << ::testing::PrintToString(installLog.records());
    EXPECT_THAT(records.front().message,
                ::testing::AnyOf(HasSubstr("not a regular file"), HasSubstr("a FIFO"), HasSubstr("a socket"),
                                 HasSubstr("device")));
  }
  for (const auto& path : {files.fifo, files.socket, files.device}) {
    container().startBundle(path.filename().string());
    const auto refused = containerLog.matching("Unable to install bundle");
    ASSERT_FALSE(refused.empty()) << path;
    EXPECT_THAT(refused.back().message, HasSubstr("not a regular file")) << path;
  }
}

// The checks, the digests and the classification open what they judge without waiting on it.
TEST_F(SpecialFile, TheChecksAndTheDigestsTellEachForWhatItIs) {
  fs::create_directories(bundles);
  const auto files = makeSpecialFiles(bundles);
  const bedrock::trust_checks checks;
  const auto directory = checks.open_directory(bundles);
  ASSERT_GE(directory.descriptor.get(), 0);
  const std::vector<std::pair<fs::path, std::string>> expected{
      {files.fifo, "is a FIFO, not a regular file"},
      {files.socket, "is a socket, not a regular file"},
      {files.device, "is a character device, not a regular file"}};
  for (const auto& [path, reason] : expected) {
    const auto checked = checks.open_file(directory, path.filename());
    EXPECT_LT(checked.descriptor.get(), 0) << path;
    ASSERT_TRUE(checked.unusable) << path;
    EXPECT_THAT(*checked.unusable, HasSubstr(reason));
    EXPECT_THROW(bedrock::sha256_of(path), std::exception) << path;
    EXPECT_THROW(bedrock::digest_list::read(path), std::runtime_error) << path;
    EXPECT_THROW(bedrock::cppmicroservices::reason_not_a_bundle(path.string()), std::system_error) << path;
  }
}

// Named in a digest list, each is refused with its reason, never hashed by waiting on it.
TEST_F(SpecialFile, ADigestListNamingThemRefusesThemWithTheirReason) {
  fs::create_directories(bundles);
  const auto files = makeSpecialFiles(bundles);
  const fs::path list = root.path() / "digests.sha256";
  {
    std::ofstream out(list);
    for (const auto& path : {files.fifo, files.socket, files.device}) {
      out << std::string(64, 'a') << "  " << path.filename().string() << "\n";
    }
  }
  const auto digests = bedrock::digest_list::read(list);
  for (const auto& path : {files.fifo, files.socket, files.device}) {
    const auto refusal = digests.refusal(path.filename().string(), path);
    ASSERT_TRUE(refusal) << path;
    EXPECT_THAT(*refusal, HasSubstr("not a regular file")) << path;
  }
  const TrustSettingsScope scope(
      {bedrock::trust_policy::enforce, std::make_shared<const bedrock::digest_list>(digests)});
  container().startAllBundles();
  EXPECT_EQ(installedCount(), 0U);
}

// The watcher deploys the regular bundle beside them, and stops as ever.
TEST_F(SpecialFile, TheWatcherDeploysTheBundleBesideThemAndStops) {
  const auto file = addBundle("wd_versioned_v1");
  const auto files = makeSpecialFiles(bundles);
  startWatcher();
  ASSERT_TRUE(events.waitFor(file.filename().string(), 2));
  EXPECT_EQ(events.of(file.filename().string()).back().kind, Kind::started);
  for (const auto& path : {files.fifo, files.socket, files.device}) {
    for (const auto& event : events.of(path.filename().string())) {
      EXPECT_NE(event.kind, Kind::started) << path;
    }
  }
  watcher->stop();
  EXPECT_FALSE(watcher->watching());
}

} // namespace
} // namespace relay::test

#include "trust/trust_fixture.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace relay::test {

namespace fs = std::filesystem;

namespace {

// "nobody", whose uid and group no test process runs as.
const passwd* nobody() {
  return ::getpwnam("nobody");
}

} // namespace

TrustSettingsScope::TrustSettingsScope(bedrock::trust_settings settings)
    : m_previous(bedrock::cppmicroservices::trust()) {
  bedrock::cppmicroservices::set_trust(std::move(settings));
}

TrustSettingsScope::~TrustSettingsScope() {
  bedrock::cppmicroservices::set_trust(m_previous);
}

std::function<void(const us_container::WatchEvent&)> Events::handler() {
  return [this](const us_container::WatchEvent& event) {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(event);
    }
    m_changed.notify_all();
  };
}

std::vector<us_container::WatchEvent> Events::of(const std::string& file) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<us_container::WatchEvent> found;
  for (const auto& event : m_events) {
    if (event.file == file) {
      found.push_back(event);
    }
  }
  return found;
}

bool Events::waitFor(const std::string& file, std::size_t count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
    std::size_t seen = 0;
    for (const auto& event : m_events) {
      seen += event.file == file ? 1U : 0U;
    }
    return seen >= count;
  });
}

void TrustTest::TearDown() {
  watcher.reset();
  m_container.reset();
  FrameworkTest::TearDown();
}

fs::path TrustTest::addBundle(const std::string& bundle) {
  fs::create_directories(bundles);
  const fs::path file = bundles / builtBundle(bundle).filename();
  fs::copy_file(builtBundle(bundle), file, fs::copy_options::overwrite_existing);
  return file;
}

us_container::MicroServicesContainer& TrustTest::container() {
  if (!m_container) {
    fs::create_directories(bundles);
    m_container = std::make_unique<us_container::MicroServicesContainer>(
        context, kit::filesystem::path(bundles.string()));
  }
  return *m_container;
}

void TrustTest::startWatcher(us_container::WatchOptions options) {
  options.settleTime = std::chrono::milliseconds(20);
  options.pollInterval = std::chrono::milliseconds(30);
  options.onEvent = events.handler();
  watcher = std::make_unique<us_container::DirectoryWatcher>(container(), std::move(options));
  watcher->start();
}

cppmicroservices::Bundle TrustTest::loadedFrom(const fs::path& file) {
  std::error_code error;
  const auto canonical = fs::canonical(file, error);
  const std::string copies = (fs::canonical(bundles) / ".relay-watch").string() + "/";
  for (const auto& bundle : context.GetBundles()) {
    const std::string location = bundle.GetLocation();
    if ((!error && location == canonical.string()) ||
        (location.rfind(copies, 0) == 0 && fs::path(location).filename() == file.filename())) {
      return bundle;
    }
  }
  return {};
}

std::size_t TrustTest::installedCount() {
  return context.GetBundles().size() - 1;
}

void TrustTest::uninstallBundles() {
  for (auto& bundle : context.GetBundles()) {
    if (bundle.GetBundleId() != context.GetBundle().GetBundleId()) {
      bundle.Uninstall();
    }
  }
}

std::string whyNoOtherUser() {
  if (::geteuid() != 0) {
    return "giving a file to another user needs root";
  }
  if (nobody() == nullptr) {
    return "no account \"nobody\" to give files to";
  }
  return {};
}

uid_t otherUser() {
  return nobody()->pw_uid;
}

gid_t otherUsersGroup() {
  return nobody()->pw_gid;
}

} // namespace relay::test

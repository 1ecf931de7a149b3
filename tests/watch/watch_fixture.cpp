#include "watch/watch_fixture.h"

#include "core/container_access.h"
#include "core/container_lock.h"

#include <cppmicroservices/Bundle.h>

#include <algorithm>

namespace relay::test {

namespace fs = std::filesystem;

std::function<void(const us_container::WatchEvent&)> EventRecorder::handler() {
  return [this](const us_container::WatchEvent& event) {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(event);
    }
    m_changed.notify_all();
  };
}

std::size_t EventRecorder::countOf(Kind kind, const std::string* file) const {
  return static_cast<std::size_t>(std::count_if(m_events.begin(), m_events.end(), [&](const auto& event) {
    return event.kind == kind && (file == nullptr || event.file == *file);
  }));
}

bool EventRecorder::waitFor(Kind kind, const std::string& file, std::size_t count,
                            std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return countOf(kind, &file) >= count; });
}

bool EventRecorder::waitForAnyOf(const std::string& file, std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    return std::any_of(m_events.begin(), m_events.end(),
                       [&](const auto& event) { return event.file == file; });
  });
}

bool EventRecorder::waitForAll(Kind kind, std::size_t count, std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return countOf(kind, nullptr) >= count; });
}

std::vector<us_container::WatchEvent> EventRecorder::events() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

std::vector<std::string> EventRecorder::kindsOf(const std::string& file) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> kinds;
  for (const auto& event : m_events) {
    if (event.file == file) {
      kinds.emplace_back(us_container::toString(event.kind));
    }
  }
  return kinds;
}

void WatchTest::SetUp() {
  ContainerTest::SetUp();
  dirContainer();
}

void WatchTest::TearDown() {
  watcher.reset();
  ContainerTest::TearDown();
}

us_container::WatchOptions WatchTest::fastOptions() {
  us_container::WatchOptions options;
  options.settleTime = std::chrono::milliseconds(20);
  options.pollInterval = std::chrono::milliseconds(30);
  return options;
}

std::string WatchTest::fileOf(const std::string& bundle) {
  return builtBundle(bundle).filename().string();
}

void WatchTest::startWatcher(us_container::WatchOptions options) {
  options.onEvent = recorder.handler();
  watcher = std::make_unique<us_container::DirectoryWatcher>(dirContainer(), std::move(options));
  watcher->start();
}

void WatchTest::copyIn(const std::string& bundle, const std::string& file) {
  fs::copy_file(builtBundle(bundle), dir.path() / file, fs::copy_options::overwrite_existing);
}

void WatchTest::renameIn(const std::string& bundle, const std::string& file) {
  fs::copy_file(builtBundle(bundle), staging.path() / file, fs::copy_options::overwrite_existing);
  fs::rename(staging.path() / file, dir.path() / file);
}

void WatchTest::removeFile(const std::string& file) {
  fs::remove(dir.path() / file);
}

std::vector<cppmicroservices::ServiceReferenceU> WatchTest::registered(const std::string& interfaceName) {
  return context.GetServiceReferences(interfaceName, std::string());
}

std::vector<std::string> WatchTest::rememberedNames() {
  const us_container::detail::RecordLock lock(
      us_container::detail::ContainerAccess::state(dirContainer()).recordMutex());
  const auto& names = us_container::detail::ContainerAccess::state(dirContainer()).serviceNames();
  return {names.begin(), names.end()};
}

bool WatchTest::installed(const std::string& symbolicName) {
  const auto bundles = bundlesNamed(context, symbolicName);
  return std::any_of(bundles.begin(), bundles.end(), [](const cppmicroservices::Bundle& bundle) {
    return bundle.GetState() != cppmicroservices::Bundle::STATE_UNINSTALLED;
  });
}

} // namespace relay::test

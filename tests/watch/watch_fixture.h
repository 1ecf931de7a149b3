#pragma once

#include "support/container_fixture.h"
#include "support/framework_queries.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace relay::test {

using Kind = us_container::WatchEvent::Kind;

/// The events a watcher reported, as "<kind> <file> <name>" lines, with waits that give up.
class EventRecorder {
public:
  std::function<void(const us_container::WatchEvent&)> handler();
  /// Waits until `count` events of `kind` for `file` have come; false when they have not
  /// within the time given, which is long enough only for a watcher that works.
  bool waitFor(Kind kind, const std::string& file, std::size_t count = 1,
               std::chrono::seconds timeout = std::chrono::seconds(30));
  /// Waits until an event of any kind has come for `file`.
  bool waitForAnyOf(const std::string& file, std::chrono::seconds timeout = std::chrono::seconds(30));
  /// Waits until `count` events of `kind` have come, for any files.
  bool waitForAll(Kind kind, std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(60));
  std::vector<us_container::WatchEvent> events() const;
  /// The kinds of the events of `file`, in order, as words.
  std::vector<std::string> kindsOf(const std::string& file) const;

private:
  std::size_t countOf(Kind kind, const std::string* file) const;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<us_container::WatchEvent> m_events;
};

/// The container fixture with its container made at set-up, and a watcher built by the test.
class WatchTest : public ContainerTest {
protected:
  void SetUp() override;
  void TearDown() override;

  /// Makes the watcher with `options` (its handler is the recorder's) and starts it.
  void startWatcher(us_container::WatchOptions options = fastOptions());
  /// Settle and poll times short enough for tests.
  static us_container::WatchOptions fastOptions();
  static std::string fileOf(const std::string& bundle);

  /// Copies the built bundle `bundle` into the directory as `file`: made, written, closed there.
  void copyIn(const std::string& bundle, const std::string& file);
  /// Copies it next to the directory first and then renames it in as `file`.
  void renameIn(const std::string& bundle, const std::string& file);
  void removeFile(const std::string& file);

  /// The service objects of `interfaceName` registered in the framework now.
  std::vector<cppmicroservices::ServiceReferenceU> registered(const std::string& interfaceName);
  /// The names the container remembers having loaded services under.
  std::vector<std::string> rememberedNames();
  /// Whether a bundle of this symbolic name is installed in the framework.
  bool installed(const std::string& symbolicName);

  BundleDir staging;
  EventRecorder recorder;
  std::unique_ptr<us_container::DirectoryWatcher> watcher;
};

} // namespace relay::test

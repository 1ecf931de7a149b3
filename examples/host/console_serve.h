#pragma once

#include "options.h"

#include <relay/us_container/Console.h>
#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/follow.h>

#include <memory>

namespace example_host {

/// The web console of --console while it lives: started at once, or at start() when made with
/// `startNow` false (so that it follows a watcher's events from before the watcher starts and
/// drives that watcher once it does), streaming the follower's events too, its URL (with the token in the
/// fragment) on standard error.
class ServedConsole {
public:
  ServedConsole(const std::string& program, relay::us_container::MicroServicesContainer& container,
                const Options& options, relay::us_container::DirectoryWatcher* watcher, bool startNow = true,
                relay::us_container::FollowRegistrations* follow = nullptr);
  void start();

private:
  std::string m_program;
  std::unique_ptr<relay::us_container::Console> m_console;
};

} // namespace example_host

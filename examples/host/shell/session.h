#pragma once

#include "options.h"
#include "shell/log_records.h"
#include "shell/reply.h"
#include "shell/ring.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/events.h>
#include <relay/us_container/inspection.h>

#include <bedrock/log.h>

#include <cppmicroservices/BundleContext.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace example_host::shell {

/// What the commands work on: the host's container and framework, what the shell keeps of the
/// log and of the watcher's events, and where replies go.
struct Session {
  relay::us_container::MicroServicesContainer& container;
  cppmicroservices::BundleContext framework;
  const Options& options;
  const LogRecords& log;
  /// The watcher's and the follower's events; none without either.
  const Ring<relay::us_container::WatchEvent>* events = nullptr;
  std::ostream& out;
  std::ostream& err;
  TextStyle style;
  bool json = false;
  bool quit = false;
  /// The container's channel, on which each change the shell makes is told.
  bedrock::log::basic_diagnostic_logger<char> channel{"relay::us_container"};

  relay::us_container::Snapshot snapshot() const {
    return relay::us_container::takeSnapshot(container, options.filterTable);
  }
};

/// The bundle that ID|NAME means in `snapshot`: an id, or a component name, a recorded name, a
/// symbolic name or a file name that one bundle has. Otherwise none, with the reason in `why`.
const relay::us_container::BundleView* bundleNamed(const relay::us_container::Snapshot& snapshot,
                                                   const std::string& text, std::string& why);

/// The file name of a location.
std::string fileOf(const std::string& location);

/// The name a person knows a bundle by: its component name, else its symbolic name.
std::string displayName(const relay::us_container::BundleView& bundle);

} // namespace example_host::shell

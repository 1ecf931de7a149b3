#pragma once

#include "options.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <functional>
#include <string>

namespace example_host::shell {

/// The shell of `relay-host shell`: starts the bundles as the other modes do (`startAndLoad`, or
/// the watcher under --watch), serves the console under --console, then runs the commands of -c,
/// or of standard input (with a prompt, editing, history and completion at a terminal), until
/// quit, the end of the input or SIGTERM. SIGINT ends a following command, never the shell.
/// Returns the status of the first command that failed, else 0. The caller has blocked SIGINT and
/// SIGTERM (BlockedStopSignals) before any thread started.
int serve(const std::string& program, relay::us_container::MicroServicesContainer& container,
          cppmicroservices::BundleContext framework, const Options& options,
          const std::function<void()>& startAndLoad);

} // namespace example_host::shell

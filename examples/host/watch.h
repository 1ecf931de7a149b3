#pragma once

#include "options.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/events.h>
#include <relay/us_container/follow.h>

#include <csignal>
#include <functional>

namespace example_host {

/// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and in every thread it starts from now
/// on, so that watch() can wait for them.
class BlockedStopSignals {
public:
  BlockedStopSignals();
  const sigset_t& signals() const noexcept { return m_signals; }

private:
  sigset_t m_signals;
};

/// Waits until SIGINT or SIGTERM arrives; each SIGHUP before that runs `onHangUp` (when given)
/// and the wait goes on. With `onIdle`, that runs after each second without a signal.
void waitForStopSignal(const BlockedStopSignals& signals, const std::function<void()>& onHangUp = {},
                       const std::function<void()>& onIdle = {});

/// Prints one event as the watcher's lines are printed: its text, or its JSON with --format json.
void printEvent(const relay::us_container::WatchEvent& event, Format format);

/// Follows the container's bundle directory: the initial pass, then every change as it comes,
/// one line per event on standard output (a JSON object per line with --format json), until one
/// of `signals` arrives or the watcher gives up (its directory was lost, or an error ended it), with
/// the web console beside it under --console. `follow` (when given) is the container's follower,
/// whose events the console streams too. Returns false when the watcher gave up. The container
/// is unloaded by its owner afterwards.
bool watch(const std::string& program, relay::us_container::MicroServicesContainer& container,
           const Options& options, relay::us_container::FollowRegistrations* follow,
           const BlockedStopSignals& signals, const std::function<void()>& onHangUp,
           const std::function<void()>& onIdle);

} // namespace example_host

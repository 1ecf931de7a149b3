#pragma once

#include "console/action_worker.h"
#include "console/event_hub.h"
#include "console/graph_svg.h"
#include "console/log_ring.h"
#include "console/metrics.h"
#include "console/snapshot_cache.h"

#include <relay/us_container/Console.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

namespace relay::us_container::console {

/// What one start() settled: the token, the bound port and what the address allows.
struct ServerSettings {
  std::string token;
  unsigned short port = 0;
  std::string address; ///< the bound address as a URL writes it ("127.0.0.1", "[::1]")
  bool loopback = true;
  bool anyAddress = false; ///< bound to every address of the machine
};

/// Everything a request may use, shared by the serving threads.
struct ConsoleState {
  ConsoleState(MicroServicesContainer& theContainer, const ConsoleOptions& theOptions, EventHub& theHub,
               const LogRing& theLogs, Metrics& theMetrics, GraphSvg& theGraph, ActionWorker& theWorker,
               SnapshotCache& theSnapshots, ServerSettings theSettings)
      : container(theContainer), options(theOptions), hub(theHub), logs(theLogs), metrics(theMetrics),
        graph(theGraph), worker(theWorker), snapshots(theSnapshots), settings(std::move(theSettings)) {}

  MicroServicesContainer& container;
  const ConsoleOptions& options;
  EventHub& hub;
  const LogRing& logs;
  Metrics& metrics;
  GraphSvg& graph;
  ActionWorker& worker;     ///< where actions run: no serving thread calls the container
  SnapshotCache& snapshots; ///< what reads read
  ServerSettings settings;
  std::atomic<std::size_t> connections{0};
};

} // namespace relay::us_container::console

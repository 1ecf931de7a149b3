#include "watch/watch_report.h"

#include "core/log.h"
#include "text/json_output.h"

#include <relay/us_container/output_text.h>

#include <bedrock/log.h>

#include <exception>

namespace relay::us_container {

const char* toString(WatchEvent::Kind kind) noexcept {
  switch (kind) {
  case WatchEvent::Kind::installed:
    return "installed";
  case WatchEvent::Kind::started:
    return "started";
  case WatchEvent::Kind::skipped:
    return "skipped";
  case WatchEvent::Kind::updated:
    return "updated";
  case WatchEvent::Kind::stopped:
    return "stopped";
  case WatchEvent::Kind::removed:
    return "removed";
  case WatchEvent::Kind::failed:
    return "failed";
  case WatchEvent::Kind::refused:
    return "refused";
  }
  return "unknown";
}

std::string toText(const WatchEvent& event) {
  std::string line = std::string(toString(event.kind)) + " " + printableText(event.file);
  if (!event.name.empty()) {
    line += " (" + printableText(event.name) + ")";
  }
  if (!event.reason.empty()) {
    line += ": " + printableText(event.reason);
  }
  return line;
}

std::string toJson(const WatchEvent& event) {
  // Sorted by key, which puts "event" first as it should be.
  nlohmann::json line{{"event", toString(event.kind)}, {"file", event.file}};
  if (!event.name.empty()) {
    line["name"] = event.name;
  }
  if (!event.reason.empty()) {
    line["reason"] = event.reason;
  }
  return detail::jsonOutputText(line, -1);
}

namespace detail {

namespace {

void logEvent(const WatchEvent& event) {
  namespace severity = bedrock::log::severity;
  switch (event.kind) {
  case WatchEvent::Kind::installed:
    log(severity::info, "Watcher installed bundle ", event.name, " from ", event.file);
    break;
  case WatchEvent::Kind::started:
    log(severity::info, "Watcher started bundle ", event.name, " from ", event.file);
    break;
  case WatchEvent::Kind::skipped:
    if (event.name.empty()) {
      log(severity::trace, "Watcher skipped file ", event.file, ": ", event.reason);
    } else {
      log(severity::trace, "Watcher skipped bundle ", event.name, " from ", event.file, ": ", event.reason);
    }
    break;
  case WatchEvent::Kind::updated:
    log(severity::info, "Watcher updated bundle ", event.name, " from ", event.file);
    break;
  case WatchEvent::Kind::stopped:
    log(severity::info, "Watcher stopped bundle ", event.name, " of removed file ", event.file);
    break;
  case WatchEvent::Kind::removed:
    log(severity::info, "Watcher removed bundle ", event.name, " of file ", event.file);
    break;
  case WatchEvent::Kind::failed:
    log(severity::error, "Watcher failed on ", event.file, ": ", event.reason);
    break;
  case WatchEvent::Kind::refused:
    log(severity::warning, "Watcher refused ", event.file, ": ", event.reason);
    break;
  }
}

} // namespace

void report(const std::vector<WatchEvent>& events, const std::function<void(const WatchEvent&)>& onEvent) {
  for (const auto& event : events) {
    logEvent(event);
    if (!onEvent) {
      continue;
    }
    try {
      onEvent(event);
    } catch (const std::exception& error) {
      log(bedrock::log::severity::error, "Watcher event handler failed: ", error.what());
    } catch (...) {
      log(bedrock::log::severity::error, "Watcher event handler failed: unknown error");
    }
  }
}

} // namespace detail

} // namespace relay::us_container

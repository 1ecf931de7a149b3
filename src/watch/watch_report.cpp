#include "watch/watch_report.h"

#include "core/log.h"
#include "text/json_output.h"

#include <relay/us_container/output_text.h>

#include <bedrock/log.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <exception>

namespace relay::us_container {

namespace {

// UTC with milliseconds, as 2027-01-03T05:20:00.123Z.
std::string utcTime(std::chrono::system_clock::time_point time) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  std::array<char, 32> text{};
  const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &parts);
  std::array<char, 8> fraction{};
  std::snprintf(fraction.data(), fraction.size(), ".%03dZ", static_cast<int>(milliseconds % 1000));
  return std::string(text.data(), length) + fraction.data();
}

} // namespace

const char* toString(WatchEvent::Kind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < watchEventKinds.size() ? watchEventKinds[index].word : "unknown";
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
  nlohmann::json line{{"event", toString(event.kind)}, {"file", event.file}, {"time", utcTime(event.time)}};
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
  case WatchEvent::Kind::serviceLeft:
    log(severity::info, "Let go of service held with name: '", event.name, "': ", event.reason);
    break;
  case WatchEvent::Kind::serviceHeld:
    log(severity::info, "Held service with name: '", event.name, "': ", event.reason);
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

#pragma once

#include <relay/us_container/export.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace relay::us_container {

/// One thing the watcher did with a bundle file of the directory, or, while FollowRegistrations
/// follows the framework (<relay/us_container/follow.h>), a held service that left or was held as
/// it came. The command line's lines, the console's stream, its page and its metrics all show it
/// through the writers below.
struct WatchEvent {
  enum class Kind {
    installed,   ///< a new file's bundle was installed; judging and starting follow
    started,     ///< the bundle was started and its services loaded
    skipped,     ///< the bundle failed the filter table and stays installed, not started
    updated,     ///< a changed file's new build replaced the old one and was started
    stopped,     ///< the bundle of a removed file was stopped
    removed,     ///< the bundle of a removed file was uninstalled and its name forgotten
    failed,      ///< installing, judging, starting or stopping failed; tried again when the file changes
    refused,     ///< the file was not installed: another user could have written it, or the installer's
                 ///< digests do not list it with its content; looked at again when it changes
    serviceLeft, ///< a held service was let go as it left: unregistered, or changed so that the name
                 ///< it was held under no longer matches it
    serviceHeld, ///< a service that a remembered name matches was held as it came: registered, a
                 ///< successor of one the load-all held, or changed so that the name matches it
  };
  Kind kind;
  /// The file's name in the bundle directory; for a service, the file of the bundle that
  /// registered it (the watched file, or the last part of its location), empty when unknown.
  std::string file;
  /// The bundle's component name, where known; for a service, the name it was (or is) held under.
  std::string name;
  /// Why it was skipped, failed or refused, empty otherwise; for a service, "service ID
  /// [INTERFACES]" and what happened: "unregistered", "no longer matches", "registered",
  /// "now matches", or "registered in place of (service.id=OLD)".
  std::string reason;
  /// When the watcher made it.
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
};

/// What every output says of one kind of event.
struct WatchEventKindInfo {
  WatchEvent::Kind kind;
  const char* word;  ///< in the text, the JSON ("event") and the metrics' label
  bool failedDeploy; ///< counted in the failed deploys too
};

/// Every kind, in the enumeration's order: the one list the words, the JSON, the schema and the
/// metrics come from. A new kind is one enumerator and one row here.
inline constexpr std::array<WatchEventKindInfo, 10> watchEventKinds{{
    {WatchEvent::Kind::installed, "installed", false},
    {WatchEvent::Kind::started, "started", false},
    {WatchEvent::Kind::skipped, "skipped", false},
    {WatchEvent::Kind::updated, "updated", false},
    {WatchEvent::Kind::stopped, "stopped", false},
    {WatchEvent::Kind::removed, "removed", false},
    {WatchEvent::Kind::failed, "failed", true},
    {WatchEvent::Kind::refused, "refused", true},
    {WatchEvent::Kind::serviceLeft, "serviceLeft", false},
    {WatchEvent::Kind::serviceHeld, "serviceHeld", false},
}};

namespace detail {
constexpr bool kindsInOrder() {
  for (std::size_t index = 0; index < watchEventKinds.size(); ++index) {
    if (static_cast<std::size_t>(watchEventKinds[index].kind) != index) {
      return false;
    }
  }
  return static_cast<std::size_t>(WatchEvent::Kind::serviceHeld) + 1 == watchEventKinds.size();
}
static_assert(kindsInOrder(), "watchEventKinds has one row per kind, in the enumeration's order");
} // namespace detail

/// The event's kind as its word in watchEventKinds.
RELAY_US_CONTAINER_EXPORT const char* toString(WatchEvent::Kind kind) noexcept;

/// The event as one line for a person, without the line break: "KIND FILE", then " (NAME)" and
/// ": REASON" where known, each part as printableText writes it.
RELAY_US_CONTAINER_EXPORT std::string toText(const WatchEvent& event);

/// The event as one compact JSON object, without the line break, valid against the installed
/// schema watch-event.schema.json: "event" (its kind's word), "file", "time" (UTC, ISO 8601 with
/// milliseconds) and, where known, "name" and "reason"; a text that is not UTF-8 is written as every
/// JSON output writes one (see percentEncoded), its exact bytes beside it in "fileBytes",
/// "nameBytes" or "reasonBytes".
RELAY_US_CONTAINER_EXPORT std::string toJson(const WatchEvent& event);

} // namespace relay::us_container

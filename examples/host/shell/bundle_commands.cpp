/*
 * Answers the shell commands that list, change and inspect bundles. A command that names a bundle
 * resolves the user's text against a snapshot through bundleNamed, then either reads that view or
 * hands its id to a container action. The id, not the view, is what crosses into an action,
 * because a snapshot shows the state before it. Results go into a Reply as text or table rows
 * beside JSON data, while a failed lookup ends the command with the reason that bundleNamed wrote.
 * Starting a name that does not resolve passes on to installation.
 */
#include "shell/commands.h"

#include <relay/us_container/bundle_actions.h>

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace example_host::shell {

namespace us = relay::us_container;

namespace {

// The limit of 18 digits keeps std::stol in bundleNamed from overflowing a 64-bit long: the
// largest accepted value is 999999999999999999. A longer run of digits is treated as a name, and
// empty text is not a number.
bool allDigits(const std::string& text) {
  return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Matches are exact and case-sensitive. A bundle without a component name cannot match on it, not
// even with empty text, since an empty optional never equals a string.
bool namedBy(const us::BundleView& bundle, const std::string& text) {
  return bundle.componentName == text || bundle.symbolicName == text || fileOf(bundle.location) == text ||
         std::find(bundle.recordedAs.begin(), bundle.recordedAs.end(), text) != bundle.recordedAs.end();
}

// A glob's brackets must close, or fnmatch would take them as plain text without a word.
std::string badPattern(const std::string& pattern) {
  bool open = false;
  for (std::size_t index = 0; index < pattern.size(); ++index) {
    // A backslash takes the next character with it, so 'a\[b' opens nothing and is accepted, while
    // 'a[bc' is reported.
    if (pattern[index] == '\\') {
      ++index;
    } else if (pattern[index] == '[') {
      open = true;
    } else if (pattern[index] == ']') {
      open = false;
    }
  }
  return open ? "the pattern '" + pattern + "' opens a [ that it does not close; patterns take * ? and [...]"
              : std::string();
}

// The whole text has to match: 'log' does not find 'logger', but 'log*' does. With flags 0, * and
// ? also match a slash or a leading dot.
bool matches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

nlohmann::json bundleRow(const us::BundleView& bundle) {
  nlohmann::json row{{"id", bundle.id},
                     {"state", bundle.state},
                     {"name", displayName(bundle)},
                     {"symbolicName", bundle.symbolicName},
                     {"file", fileOf(bundle.location)},
                     {"location", bundle.location},
                     {"passes", bundle.filter.passes},
                     {"recordedAs", bundle.recordedAs}};
  return row;
}

// Runs `action` on the bundle that the argument names, and answers with its outcome and the
// bundle's state afterwards.
Reply actOn(Session& session, const std::string& text, const std::string& done,
            const std::function<us::ActionOutcome(long)>& action) {
  std::string why;
  // The pointer from bundleNamed points into this snapshot, so the local has to outlive each use
  // of it.
  const auto snapshot = session.snapshot();
  const us::BundleView* const bundle = bundleNamed(snapshot, text, why);
  if (bundle == nullptr) {
    return failure(failed, why);
  }
  const long id = bundle->id;
  const std::string name = displayName(*bundle);
  const auto outcome = action(id);
  Reply reply;
  // Set before the outcome is checked, so a refused action still tells which bundle it concerned.
  reply.data["bundle"] = id;
  if (!outcome.ok) {
    reply.status = failed;
    reply.reason = name + " (" + std::to_string(id) + "): " + outcome.reason;
    return reply;
  }
  reply.text = name + " (" + std::to_string(id) + ") " + done + "\n";
  return reply;
}

} // namespace

// Works on the text of the path alone, without touching the disk: '/opt/bundles/a.so' gives
// 'a.so'.
std::string fileOf(const std::string& location) {
  return std::filesystem::path(location).filename().string();
}

std::string displayName(const us::BundleView& bundle) {
  return bundle.componentName.value_or(bundle.symbolicName);
}

// Returns a pointer into `snapshot`, or null with the reason in `why`; on success `why` is left as
// it was. A name has to fit exactly one bundle, and one that fits the same bundle in several ways
// still counts once.
const us::BundleView* bundleNamed(const us::Snapshot& snapshot, const std::string& text, std::string& why) {
  // Digits are taken as an id and nothing else, so a bundle whose name is '42' can't be reached by
  // that name, only by its id or another of its names.
  if (allDigits(text)) {
    const long id = std::stol(text);
    for (const auto& bundle : snapshot.bundles) {
      if (bundle.id == id) {
        return &bundle;
      }
    }
    why = "no bundle with id " + text + "; 'lb' lists them";
    return nullptr;
  }
  std::vector<const us::BundleView*> found;
  for (const auto& bundle : snapshot.bundles) {
    if (namedBy(bundle, text)) {
      found.push_back(&bundle);
    }
  }
  if (found.size() == 1) {
    return found.front();
  }
  if (found.empty()) {
    why = "no bundle named '" + text +
          "'; give an id, a component name, a symbolic name or a file ('lb' lists them)";
  } else {
    // With bundles 3 and 7 sharing the name x, this reads "'x' names 2 bundles (3, 7); give an
    // id".
    why = "'" + text + "' names " + std::to_string(found.size()) + " bundles (";
    for (const auto* bundle : found) {
      why += (bundle == found.front() ? "" : ", ") + std::to_string(bundle->id);
    }
    why += "); give an id";
  }
  return nullptr;
}

Reply listBundles(Session& session, const Arguments& arguments) {
  const std::string pattern = arguments.empty() ? "*" : arguments.front();
  if (const std::string bad = badPattern(pattern); !bad.empty()) {
    return failure(misused, bad);
  }
  Reply reply;
  reply.table.headers = {"ID", "STATE", "NAME", "FILE", "FILTER"};
  // Created up front so that a pattern that matches nothing yields an empty array and a successful
  // reply.
  reply.data["bundles"] = nlohmann::json::array();
  for (const auto& bundle : session.snapshot().bundles) {
    // A bundle is left out only when all three texts miss. The names in recordedAs are not tried
    // here, although bundleNamed accepts them.
    if (!matches(pattern, displayName(bundle)) && !matches(pattern, bundle.symbolicName) &&
        !matches(pattern, fileOf(bundle.location))) {
      continue;
    }
    reply.table.rows.push_back({std::to_string(bundle.id), bundle.state, displayName(bundle),
                                fileOf(bundle.location), bundle.filter.passes ? "passes" : "fails"});
    reply.data["bundles"].push_back(bundleRow(bundle));
  }
  return reply;
}

// Like the other handlers that read arguments.front(), this relies on runCommand having checked
// the least number of arguments.
Reply startBundle(Session& session, const Arguments& arguments) {
  std::string why;
  const auto snapshot = session.snapshot();
  // A number without a bundle goes on to actOn, whose answer is that no bundle has that id,
  // instead of being tried as a file name.
  if (bundleNamed(snapshot, arguments.front(), why) == nullptr && !allDigits(arguments.front())) {
    // Not installed: a file of the bundle directory, installed and started on the serial path.
    return installBundle(session, arguments);
  }
  return actOn(session, arguments.front(), "is active",
               [&](long id) { return us::startBundleById(session.container, id); });
}

Reply stopBundle(Session& session, const Arguments& arguments) {
  return actOn(session, arguments.front(), "is stopped",
               [&](long id) { return us::stopBundleById(session.container, id); });
}

Reply restartBundle(Session& session, const Arguments& arguments) {
  return actOn(session, arguments.front(), "was stopped and started again",
               [&](long id) { return us::restartBundleById(session.container, id); });
}

// The reply can still name the bundle once it is gone, because actOn copies the id and name before
// the action runs.
Reply uninstallBundle(Session& session, const Arguments& arguments) {
  return actOn(session, arguments.front(), "is uninstalled",
               [&](long id) { return us::uninstallBundleById(session.container, id); });
}

// Does not go through actOn, because the bundle may have another id afterwards. The symbolic name
// and file are kept from before the update to recognise its successor.
Reply updateBundle(Session& session, const Arguments& arguments) {
  std::string why;
  const auto before = session.snapshot();
  const us::BundleView* const bundle = bundleNamed(before, arguments.front(), why);
  if (bundle == nullptr) {
    return failure(failed, why);
  }
  const long id = bundle->id;
  const std::string name = displayName(*bundle);
  const std::string file = fileOf(bundle->location);
  const std::string symbolicName = bundle->symbolicName;
  const auto outcome = us::updateBundleById(session.container, id);
  Reply reply;
  reply.data["bundle"] = id;
  if (!outcome.ok) {
    reply.status = failed;
    reply.reason = name + " (" + std::to_string(id) + "): " + outcome.reason;
    return reply;
  }
  // The new build is a new bundle of the same symbolic name and file.
  long now = id;
  // Picks the highest id above the old one with the same symbolic name and file. If bundle 5 was
  // updated and the new snapshot has 5 and 9 for that file, `now` becomes 9 and 5 is reported as
  // previous.
  for (const auto& each : session.snapshot().bundles) {
    if (each.symbolicName == symbolicName && fileOf(each.location) == file && each.id > now) {
      now = each.id;
    }
  }
  // No higher id turned up, so the reply succeeds with the old id and has no "previous" entry.
  if (now == id) {
    reply.text = name + " (" + std::to_string(id) + ") runs the current build of " + file + " already\n";
    return reply;
  }
  reply.data["bundle"] = now;
  reply.data["previous"] = id;
  reply.text = name + " (" + std::to_string(id) + ") was updated from " + file +
               ": its new build is bundle " + std::to_string(now) + "\n";
  return reply;
}

Reply installBundle(Session& session, const Arguments& arguments) {
  const std::string& file = arguments.front();
  const auto outcome = us::startBundleNamed(session.container, file);
  if (!outcome.ok) {
    return failure(failed, outcome.reason);
  }
  Reply reply;
  std::string why;
  const auto snapshot = session.snapshot();
  // This lookup only supplies the id and display name. If the file's name fits no bundle or
  // several, the installation still counts as done: the reply repeats the argument, carries no id,
  // and `why` is dropped.
  if (const auto* bundle = bundleNamed(snapshot, file, why)) {
    reply.data["bundle"] = bundle->id;
    reply.text = displayName(*bundle) + " (" + std::to_string(bundle->id) + ") is active\n";
  } else {
    reply.text = file + " is active\n";
  }
  return reply;
}

Reply bundleHeaders(Session& session, const Arguments& arguments) {
  std::string why;
  const auto snapshot = session.snapshot();
  const us::BundleView* const bundle = bundleNamed(snapshot, arguments.front(), why);
  if (bundle == nullptr) {
    return failure(failed, why);
  }
  Reply reply;
  reply.table.headers = {"HEADER", "VALUE"};
  for (const auto& header : bundle->manifest) {
    reply.table.rows.push_back({header.key, header.value.ToString()});
  }
  // The table is built from the manifest entries directly, but the JSON is taken from the
  // library's own rendering of the bundle. A rendering without a "manifest" key gives an empty
  // object.
  const auto document = nlohmann::json::parse(us::toJson(*bundle, -1));
  reply.data["bundle"] = bundle->id;
  reply.data["headers"] = document.value("manifest", nlohmann::json::object());
  return reply;
}

Reply inspectBundle(Session& session, const Arguments& arguments) {
  std::string why;
  const auto snapshot = session.snapshot();
  const us::BundleView* const bundle = bundleNamed(snapshot, arguments.front(), why);
  if (bundle == nullptr) {
    return failure(failed, why);
  }
  Reply reply;
  reply.table.headers = {"ROLE", "SERVICE", "INTERFACES", "FROM", "HELD AS"};
  reply.data["bundle"] = bundle->id;
  reply.data["provides"] = nlohmann::json::array();
  reply.data["uses"] = nlohmann::json::array();
  for (const auto& service : snapshot.services) {
    // The two tests are independent: a bundle that uses a service it provides itself gets two
    // table rows and an entry in both arrays.
    const bool provides = service.bundle == bundle->id;
    const bool uses = std::find(service.usingBundles.begin(), service.usingBundles.end(), bundle->id) !=
                      service.usingBundles.end();
    const nlohmann::json row{{"id", service.id},
                             {"interfaces", service.interfaces},
                             {"bundle", service.bundle},
                             {"heldAs", service.heldAs}};
    std::string interfaces;
    for (const auto& name : service.interfaces) {
      interfaces += (interfaces.empty() ? "" : ", ") + name;
    }
    std::string held;
    for (const auto& name : service.heldAs) {
      held += (held.empty() ? "" : ", ") + name;
    }
    if (provides) {
      // FROM stays blank because the provider is the inspected bundle itself. A service held under
      // no name shows '-' in the table, while its JSON row keeps the list as it is.
      reply.table.rows.push_back(
          {"provides", std::to_string(service.id), interfaces, "", held.empty() ? "-" : held});
      reply.data["provides"].push_back(row);
    }
    if (uses) {
      reply.table.rows.push_back({"uses", std::to_string(service.id), interfaces,
                                  std::to_string(service.bundle), held.empty() ? "-" : held});
      reply.data["uses"].push_back(row);
    }
  }
  return reply;
}

Reply explainBundle(Session& session, const Arguments& arguments) {
  std::string why;
  const auto snapshot = session.snapshot();
  const us::BundleView* const bundle = bundleNamed(snapshot, arguments.front(), why);
  if (bundle == nullptr) {
    return failure(failed, why);
  }
  Reply reply;
  reply.text =
      displayName(*bundle) + " (" + std::to_string(bundle->id) + "):\n" + us::toText(bundle->filter, "  ");
  reply.data["bundle"] = bundle->id;
  // Parsed back from text so that the explanation is nested as JSON structure and not as one
  // quoted string.
  reply.data["explanation"] = nlohmann::json::parse(us::toJson(bundle->filter, -1));
  return reply;
}

// The unused parameter is there because the command table calls its handlers with the same two
// arguments.
Reply dependencyGraph(Session& session, const Arguments&) {
  Reply reply;
  reply.text = us::toDot(session.snapshot());
  reply.data["graph"] = reply.text;
  return reply;
}

} // namespace example_host::shell

#include "services/held_entries.h"

#include "core/log.h"

#include <bedrock/log.h>

#include <algorithm>
#include <cctype>

namespace relay::us_container::detail {

namespace {

void logForgotten(const std::string& name) {
  log(bedrock::log::severity::info, "Forgot service name that can no longer match: '", name, "'");
}

} // namespace

bool isServiceIdName(const std::string& name) {
  static const std::string prefix = "(service.id=";
  if (name.size() < prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != ')') {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 1,
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

TakenServices takeUnregistered(HeldServices& held, std::set<std::string>& names) {
  TakenServices taken;
  for (auto entry = held.begin(); entry != held.end();) {
    if (entry->second.reference) {
      ++entry;
      continue;
    }
    log(bedrock::log::severity::info,
        "Dropped held service that is no longer registered, loaded with name: '", entry->first, "'");
    taken.push_back(held.extract(entry++));
  }
  for (const auto& node : taken) {
    if (isServiceIdName(node.key()) && held.count(node.key()) == 0 && names.erase(node.key()) != 0) {
      logForgotten(node.key());
    }
  }
  return taken;
}

void forgetIdNamesHoldingNothing(const HeldServices& held, std::set<std::string>& names,
                                 const std::vector<std::string>& loaded) {
  for (const auto& name : loaded) {
    if (isServiceIdName(name) && held.count(name) == 0) {
      names.erase(name);
      logForgotten(name);
    }
  }
}

void giveBack(TakenServices& taken) {
  for (auto& node : taken) {
    // The reference first, then the service, as assigning an empty LoadedService would: the entry
    // goes, with its reference, while the service is held here. Making an empty reference instead
    // would cost the installed framework an allocation and a lock.
    cppmicroservices::InterfaceMapConstPtr service = std::move(node.mapped().service);
    const std::string name = std::move(node.key());
    node = HeldServices::node_type();
    try {
      service = nullptr;
    } catch (...) {
      // Not reached with either framework: giving a service back throws nothing, as the
      // framework swallows what a factory's UngetService throws. Kept as a guard against a
      // framework that does not.
      log(bedrock::log::severity::error, "Error while unloading service ", name);
    }
  }
  taken.clear();
}

} // namespace relay::us_container::detail

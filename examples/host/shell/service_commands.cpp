#include "shell/commands.h"

#include <relay/us_container/bundle_actions.h>

#include <cppmicroservices/LDAPFilter.h>
#include <cppmicroservices/ServiceReference.h>

#include <algorithm>
#include <set>

namespace example_host::shell {

namespace us = relay::us_container;

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text.empty() ? "-" : text;
}

std::string joined(const std::vector<long>& ids) {
  std::vector<std::string> names;
  for (const long id : ids) {
    names.push_back(std::to_string(id));
  }
  return joined(names);
}

} // namespace

Reply listServices(Session& session, const Arguments& arguments) {
  const std::string filter = arguments.empty() ? std::string() : arguments.front();
  std::optional<std::set<long>> picked;
  if (!filter.empty() && filter.front() == '(') {
    try {
      const cppmicroservices::LDAPFilter valid(filter);
      static_cast<void>(valid);
    } catch (const std::exception& error) {
      return failure(misused,
                     "'" + filter + "' is no LDAP filter (" + error.what() +
                         "); give an interface name or a filter such as (objectclass=example::IGreeter)");
    }
    picked.emplace();
    for (const auto& reference : session.framework.GetServiceReferences(std::string(), filter)) {
      picked->insert(cppmicroservices::any_cast<long>(reference.GetProperty("service.id")));
    }
  }
  Reply reply;
  reply.table.headers = {"ID", "INTERFACES", "BUNDLE", "USED BY", "HELD AS"};
  reply.data["services"] = nlohmann::json::array();
  for (const auto& service : session.snapshot().services) {
    const bool shown =
        filter.empty() || (picked ? picked->count(service.id) != 0
                                  : std::find(service.interfaces.begin(), service.interfaces.end(), filter) !=
                                        service.interfaces.end());
    if (!shown) {
      continue;
    }
    reply.table.rows.push_back({std::to_string(service.id), joined(service.interfaces),
                                std::to_string(service.bundle), joined(service.usingBundles),
                                joined(service.heldAs)});
    reply.data["services"].push_back({{"id", service.id},
                                      {"interfaces", service.interfaces},
                                      {"bundle", service.bundle},
                                      {"usingBundles", service.usingBundles},
                                      {"heldAs", service.heldAs}});
  }
  return reply;
}

Reply heldServices(Session& session, const Arguments&) {
  Reply reply;
  reply.table.headers = {"HELD AS", "SERVICE", "INTERFACES", "BUNDLE"};
  reply.data["held"] = nlohmann::json::array();
  const auto snapshot = session.snapshot();
  for (const auto& service : snapshot.services) {
    for (const auto& name : service.heldAs) {
      reply.table.rows.push_back(
          {name, std::to_string(service.id), joined(service.interfaces), std::to_string(service.bundle)});
      reply.data["held"].push_back({{"name", name},
                                    {"service", service.id},
                                    {"interfaces", service.interfaces},
                                    {"bundle", service.bundle}});
    }
  }
  std::sort(reply.table.rows.begin(), reply.table.rows.end());
  return reply;
}

Reply loadService(Session& session, const Arguments& arguments) {
  const auto outcome = us::loadServiceNamed(session.container, arguments.front());
  if (!outcome.ok) {
    return failure(failed, outcome.reason);
  }
  Reply reply;
  reply.text = "services held under " + arguments.front() + "\n";
  return reply;
}

Reply unloadService(Session& session, const Arguments& arguments) {
  const auto outcome = us::unloadServiceNamed(session.container, arguments.front());
  if (!outcome.ok) {
    return failure(failed, outcome.reason);
  }
  Reply reply;
  reply.text = "nothing held under " + arguments.front() + " now\n";
  return reply;
}

Reply reloadAll(Session& session, const Arguments&) {
  session.container.reload();
  Reply reply;
  reply.text = "reloaded: " + std::to_string(session.container.listManuallyLoadedBundles().size()) +
               " bundles recorded, " + std::to_string(session.container.listManuallyLoadedServices().size()) +
               " services held\n";
  return reply;
}

Reply unloadAll(Session& session, const Arguments&) {
  session.container.unload();
  const auto held = session.container.listManuallyLoadedServices();
  if (!held.empty()) {
    return failure(failed, std::to_string(held.size()) + " services are still held");
  }
  Reply reply;
  reply.text = "every held service given back, every recorded bundle stopped\n";
  return reply;
}

} // namespace example_host::shell

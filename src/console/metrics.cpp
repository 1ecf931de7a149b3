#include "console/metrics.h"

#include <sstream>

namespace relay::us_container::console {

namespace {

std::string labelValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void family(std::ostream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

} // namespace

void Metrics::countRequest(int status) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  ++m_requests[status];
}

void Metrics::countWatchEvent(const WatchEvent& event) {
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(m_mutex);
  ++m_watchEvents[event.kind];
  switch (event.kind) {
  case WatchEvent::Kind::installed:
    m_deploying[event.file] = now;
    break;
  case WatchEvent::Kind::started:
  case WatchEvent::Kind::skipped:
  case WatchEvent::Kind::failed: {
    const auto begun = m_deploying.find(event.file);
    if (begun != m_deploying.end()) {
      ++m_deploys;
      m_deploySeconds += std::chrono::duration<double>(now - begun->second).count();
      m_deploying.erase(begun);
    }
    break;
  }
  default:
    break;
  }
}

std::string Metrics::text(const Snapshot& snapshot) const {
  std::ostringstream out;
  std::map<std::string, std::uint64_t> states;
  std::uint64_t held = 0;
  for (const auto& bundle : snapshot.bundles) {
    ++states[bundle.state];
  }
  for (const auto& service : snapshot.services) {
    held += service.heldAs.empty() ? 0 : 1;
  }
  family(out, "relay_bundles", "gauge", "Bundles of the framework by state.");
  for (const auto& [state, count] : states) {
    out << "relay_bundles{state=\"" << labelValue(state) << "\"} " << count << '\n';
  }
  family(out, "relay_held_services", "gauge", "Services the container holds.");
  out << "relay_held_services " << held << '\n';
  family(out, "relay_remembered_service_names", "gauge", "Service names the container remembers.");
  out << "relay_remembered_service_names " << snapshot.rememberedServices.size() << '\n';

  const std::lock_guard<std::mutex> lock(m_mutex);
  family(out, "relay_watch_events_total", "counter",
         "Events of the directory watcher and the follower by kind.");
  std::uint64_t failedDeploys = 0;
  for (const auto& kind : watchEventKinds) {
    const auto found = m_watchEvents.find(kind.kind);
    const std::uint64_t count = found == m_watchEvents.end() ? 0 : found->second;
    out << "relay_watch_events_total{kind=\"" << kind.word << "\"} " << count << '\n';
    failedDeploys += kind.failedDeploy ? count : 0;
  }
  family(out, "relay_failed_deploys_total", "counter",
         "Bundle files the watcher failed to deploy or refused.");
  out << "relay_failed_deploys_total " << failedDeploys << '\n';
  family(out, "relay_deploy_seconds", "summary",
         "Time from a bundle's install to its start, skip or failure.");
  out << "relay_deploy_seconds_sum " << m_deploySeconds << "\nrelay_deploy_seconds_count " << m_deploys
      << '\n';
  family(out, "relay_console_requests_total", "counter", "Requests answered by the console, by status.");
  for (const auto& [status, count] : m_requests) {
    out << "relay_console_requests_total{status=\"" << status << "\"} " << count << '\n';
  }
  return out.str();
}

} // namespace relay::us_container::console

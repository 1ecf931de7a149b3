#include "config/config_files.h"

#include "config/config_values.h"
#include "core/container_access.h"
#include "core/container_lock.h"
#include "core/log.h"
#include "watch/failure_event.h"
#include "watch/watch_report.h"

#include <bedrock/install.h>
#include <bedrock/log.h>
#include <bedrock/trust.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace relay::us_container::detail {

namespace fs = std::filesystem;
namespace severity = bedrock::log::severity;
using Kind = WatchEvent::Kind;

namespace {

constexpr const char* suffix = ".json";
// A configuration is a few properties; a file far larger than any is refused unread.
constexpr std::size_t largestFile = 1024 * 1024;

std::string eventFile(const std::string& name) {
  return std::string(ConfigFiles::folder) + "/" + name;
}

} // namespace

ConfigFiles::ConfigFiles(MicroServicesContainer& container, const fs::path& bundleDirectory,
                         const WatchOptions& options, std::function<void()> wake)
    : m_container(container), m_directory(bundleDirectory / folder), m_options(options),
      m_wake(std::move(wake)), m_context(ContainerAccess::context(container)) {
  if (AdminService::known()) {
    m_listening = AdminService::listen(m_context, [this] {
      m_adminAppeared = true;
      if (m_wake) {
        m_wake();
      }
    });
  }
}

ConfigFiles::~ConfigFiles() {
  if (m_listening) {
    try {
      m_context.RemoveListener(std::move(m_listening));
    } catch (const std::exception&) {
      // The framework has stopped: its listeners went with it.
    }
  }
}

bool ConfigFiles::isConfigFileName(const std::string& name) {
  const std::string end = suffix;
  return name.size() > end.size() && name.front() != '.' &&
         name.compare(name.size() - end.size(), end.size(), end) == 0 && name.find('/') == std::string::npos;
}

std::optional<ConfigurationTarget> ConfigFiles::targetOf(const std::string& name, std::string& why) {
  if (!isConfigFileName(name)) {
    why = "not a configuration file's name (NAME.json)";
    return std::nullopt;
  }
  const std::string stem = name.substr(0, name.size() - std::string(suffix).size());
  const auto tilde = stem.find('~');
  if (tilde == std::string::npos) {
    return ConfigurationTarget{stem, {}, {}};
  }
  if (tilde == 0 || tilde + 1 == stem.size() || stem.find('~', tilde + 1) != std::string::npos) {
    why = "a factory configuration's file is named FACTORYPID~NAME.json, each part not empty and "
          "without '~'";
    return std::nullopt;
  }
  return ConfigurationTarget{{}, stem.substr(0, tilde), stem.substr(tilde + 1)};
}

std::map<std::string, Fingerprint> ConfigFiles::scan() const {
  std::map<std::string, Fingerprint> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(m_directory, error)) {
    const std::string name = entry.path().filename().u8string();
    if (!isConfigFileName(name)) {
      continue;
    }
    if (const auto fingerprint = fingerprintOf(entry.path())) {
      files.emplace(name, *fingerprint);
    }
  }
  return files;
}

bool ConfigFiles::adminChanged() const {
  return m_adminAppeared.load();
}

void ConfigFiles::reconcileAll() {
  m_adminAppeared = false;
  const long admin = AdminService::currentId(ContainerAccess::context(m_container));
  if (admin != m_adminId) {
    // A service of its own starts empty: everything is given to it again; a service gone took
    // its configurations with it.
    m_adminId = admin;
    for (auto& [name, known] : m_files) {
      known.fingerprint.reset();
      known.pid.clear();
    }
    m_toldWaiting = false;
  }
  std::set<std::string> names;
  for (const auto& entry : scan()) {
    names.insert(entry.first);
  }
  for (const auto& entry : m_files) {
    names.insert(entry.first);
  }
  reconcile({names.begin(), names.end()});
}

void ConfigFiles::reconcile(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (!isConfigFileName(name)) {
      continue;
    }
    std::vector<WatchEvent> events;
    try {
      const ContainerLock turn(ContainerAccess::mutex(m_container));
      reconcileOne(name, events);
    } catch (...) {
      events.push_back(failureEvent(eventFile(name), {}, std::current_exception()));
    }
    report(events, m_options.onEvent);
  }
}

std::string ConfigFiles::readChecked(const std::string& name) const {
  const fs::path path = m_directory / name;
  const bedrock::trust_checks checks;
  const auto directory = checks.open_directory(m_directory);
  const auto file = checks.open_file(directory, fs::u8path(name));
  if (file.descriptor.get() < 0) {
    throw bedrock::untrusted_file(path, {file.unusable ? *file.unusable : std::string("cannot be opened")});
  }
  if (m_options.trustPolicy != bedrock::trust_policy::off) {
    auto reasons = directory.reasons;
    reasons.insert(reasons.end(), file.reasons.begin(), file.reasons.end());
    if (!reasons.empty()) {
      if (m_options.trustPolicy == bedrock::trust_policy::enforce) {
        throw bedrock::untrusted_file(path, reasons);
      }
      log(severity::warning, "Applying untrusted configuration file ", path.u8string(), ": ",
          bedrock::joined(reasons));
    }
  }
  // What is read is what was checked, the digest taken from the same descriptor.
  if (const auto digests = bedrock::cppmicroservices::trust().digests) {
    if (auto refusal = digests->refusal(name, file.descriptor.get())) {
      throw bedrock::untrusted_file(path, {std::move(*refusal)});
    }
  }
  std::string text;
  std::array<char, 8192> buffer{};
  for (off_t offset = 0;;) {
    const ssize_t length = ::pread(file.descriptor.get(), buffer.data(), buffer.size(), offset);
    if (length < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "cannot read " + path.u8string());
    }
    if (length == 0) {
      return text;
    }
    text.append(buffer.data(), static_cast<std::size_t>(length));
    offset += length;
    if (text.size() > largestFile) {
      throw std::runtime_error("the file is larger than " + std::to_string(largestFile) + " bytes");
    }
  }
}

void ConfigFiles::reconcileOne(const std::string& name, std::vector<WatchEvent>& events) {
  const std::string shown = eventFile(name);
  const auto fingerprint = fingerprintOf(m_directory / name);
  const auto known = m_files.find(name);
  if (!fingerprint) {
    if (known == m_files.end()) {
      return;
    }
    const std::string pid = known->second.pid;
    m_files.erase(known);
    if (pid.empty() || m_adminId == 0) {
      return;
    }
    if (AdminService::remove(ContainerAccess::context(m_container), pid)) {
      events.push_back({Kind::removed, shown, pid, {}});
    }
    return;
  }
  if (known != m_files.end() && known->second.fingerprint == fingerprint) {
    return;
  }
  KnownFile& record = m_files[name];
  std::string why;
  const auto target = targetOf(name, why);
  if (!target) {
    record.fingerprint = fingerprint;
    events.push_back({Kind::refused, shown, {}, why});
    return;
  }
  if (m_adminId == 0) {
    // Applied once a ConfigurationAdmin service appears.
    record.fingerprint.reset();
    if (!m_toldWaiting) {
      m_toldWaiting = true;
      log(severity::info, "Watcher: configuration files wait for a ConfigurationAdmin service");
    }
    return;
  }
  record.fingerprint = fingerprint;
  std::string text;
  try {
    text = readChecked(name);
  } catch (const bedrock::untrusted_file& refusal) {
    events.push_back({Kind::refused, shown, record.pid, refusal.what()});
    return;
  } catch (const std::exception& failure) {
    events.push_back({Kind::refused, shown, record.pid, failure.what()});
    return;
  }
  auto properties = propertiesFromText(text);
  if (auto* reason = std::get_if<std::string>(&properties)) {
    events.push_back({Kind::refused, shown, record.pid, *reason});
    return;
  }
  const bool first = record.pid.empty();
  try {
    record.pid = AdminService::update(ContainerAccess::context(m_container), *target,
                                      std::get<cppmicroservices::AnyMap>(properties));
  } catch (...) {
    // Looked at again when it changes, or when another ConfigurationAdmin comes.
    events.push_back(failureEvent(shown, record.pid, std::current_exception()));
    return;
  }
  events.push_back({first ? Kind::installed : Kind::updated, shown, record.pid, {}});
}

} // namespace relay::us_container::detail

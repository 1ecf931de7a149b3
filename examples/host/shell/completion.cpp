#include "shell/completion.h"

#include "shell/commands.h"

#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

namespace example_host::shell {

namespace {

std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const auto& command : commands()) {
    names.emplace_back(command.name);
  }
  return names;
}

std::vector<std::string> bundleWords(const Session& session) {
  std::set<std::string> words;
  for (const auto& bundle : session.snapshot().bundles) {
    words.insert(std::to_string(bundle.id));
    words.insert(displayName(bundle));
    words.insert(fileOf(bundle.location));
  }
  return {words.begin(), words.end()};
}

std::vector<std::string> directoryFiles(const Session& session) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(session.options.bundleDirectory, error)) {
    if (entry.is_regular_file(error)) {
      files.push_back(entry.path().filename().string());
    }
  }
  return files;
}

std::vector<std::string> serviceWords(const Session& session) {
  std::set<std::string> words;
  for (const auto& service : session.snapshot().services) {
    words.insert(service.interfaces.begin(), service.interfaces.end());
    words.insert(service.heldAs.begin(), service.heldAs.end());
  }
  return {words.begin(), words.end()};
}

} // namespace

std::vector<std::string> completionsAfter(const Session& session, const std::string& before) {
  std::istringstream segment(
      before.substr(before.rfind(';') == std::string::npos ? 0 : before.rfind(';') + 1));
  std::string name;
  if (!(segment >> name)) {
    return commandNames();
  }
  const Command* const command = findCommand(name);
  if (command == nullptr) {
    return {};
  }
  switch (command->completes) {
  case Completes::bundle:
    return bundleWords(session);
  case Completes::file:
    return directoryFiles(session);
  case Completes::service:
    return serviceWords(session);
  case Completes::command:
    return commandNames();
  case Completes::nothing:
    break;
  }
  return {};
}

} // namespace example_host::shell

#include <bedrock/install.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace bedrock::cppmicroservices {

namespace {

namespace fs = std::filesystem;

constexpr const char* libraryPrefix = RELAY_HOST_LIBRARY_PREFIX;
constexpr const char* librarySuffix = RELAY_HOST_LIBRARY_SUFFIX;

/// The framework's text for a file that carries no bundle, such as a plain library.
constexpr const char* notABundleMessage = "Could not init zip archive for bundle at ";

/// The context the host handed over, shared by every installing thread.
class ContextSlot {
public:
  void set(::cppmicroservices::BundleContext context) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_context = std::move(context);
  }
  ::cppmicroservices::BundleContext get() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_context;
  }

private:
  mutable std::mutex m_mutex;
  ::cppmicroservices::BundleContext m_context;
};

ContextSlot& contextSlot() {
  static ContextSlot slot;
  return slot;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isNotABundle(const std::runtime_error& error) {
  return std::string(error.what()).rfind(notABundleMessage, 0) == 0;
}

std::string locationOf(const fs::path& file) {
  return fs::canonical(file).u8string();
}

void append(std::vector<::cppmicroservices::Bundle>& to, std::vector<::cppmicroservices::Bundle> bundles) {
  to.insert(to.end(), std::make_move_iterator(bundles.begin()), std::make_move_iterator(bundles.end()));
}

/// Every bundle library directly in `directory`, by file name; files that carry no bundle are
/// passed over, any other refusal of the framework propagates.
std::vector<::cppmicroservices::Bundle> installDirectory(::cppmicroservices::BundleContext& context,
                                                         const fs::path& directory) {
  // A file that is no link lies at the canonical directory plus its name; only links need
  // resolving, which saves a look-up per path component for every other file.
  const fs::path canonicalDirectory = fs::canonical(directory);
  std::vector<std::pair<fs::path, fs::path>> libraries; // file name, canonical location
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file() && endsWith(entry.path().filename().u8string(), librarySuffix)) {
      const fs::path name = entry.path().filename();
      libraries.emplace_back(name,
                             entry.is_symlink() ? fs::canonical(entry.path()) : canonicalDirectory / name);
    }
  }
  std::sort(libraries.begin(), libraries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<::cppmicroservices::Bundle> installed;
  std::set<std::string> seen;
  for (const auto& library : libraries) {
    auto location = library.second.u8string();
    if (!seen.insert(location).second) {
      continue;
    }
    try {
      append(installed, context.InstallBundles(location));
    } catch (const std::runtime_error& error) {
      if (!isNotABundle(error)) {
        throw;
      }
    }
  }
  return installed;
}

} // namespace

void set_framework_context(::cppmicroservices::BundleContext context) {
  contextSlot().set(std::move(context));
}

::cppmicroservices::BundleContext framework_context() {
  return contextSlot().get();
}

std::vector<::cppmicroservices::Bundle> install(kit::filesystem::path location) {
  auto context = framework_context();
  if (!context) {
    throw std::runtime_error(
        "cannot install bundles: no valid framework context (none was set, or its framework has stopped)");
  }
  const std::string text = location.string();
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    throw std::runtime_error("cannot install bundles: the path contains a NUL character at byte " +
                             std::to_string(nul));
  }
  if (text.empty()) {
    throw std::runtime_error("no bundle or directory at an empty path");
  }

  const fs::path given = fs::u8path(text);
  const auto status = fs::status(given);
  if (fs::is_directory(status)) {
    return installDirectory(context, given);
  }
  if (fs::exists(status)) {
    return context.InstallBundles(locationOf(given));
  }
  const fs::path bareName =
      given.parent_path() / fs::u8path(libraryPrefix + given.filename().u8string() + librarySuffix);
  if (!given.filename().empty() && fs::is_regular_file(bareName)) {
    return context.InstallBundles(locationOf(bareName));
  }
  throw std::runtime_error("no bundle or directory at " + text);
}

} // namespace bedrock::cppmicroservices

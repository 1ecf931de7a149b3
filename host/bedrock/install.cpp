#include <bedrock/install.h>

#include <bedrock/bundle_file.h>
#include <bedrock/log.h>
#include <bedrock/packaged_name.h>
#include <bedrock/private_folder.h>

#include <cppmicroservices/IllegalStateException.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace bedrock::cppmicroservices {

namespace {

namespace fs = std::filesystem;

constexpr const char* library_prefix = RELAY_HOST_LIBRARY_PREFIX;
constexpr const char* library_suffix = RELAY_HOST_LIBRARY_SUFFIX;

/// A value the host hands over once, shared by every installing thread.
template <class T> class shared_slot {
public:
  explicit shared_slot(T value = T()) : m_value(std::move(value)) {}
  void set(T value) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_value = std::move(value);
  }
  T get() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
  }

private:
  mutable std::mutex m_mutex;
  T m_value;
};

shared_slot<::cppmicroservices::BundleContext>& framework_slot() {
  static shared_slot<::cppmicroservices::BundleContext> slot;
  return slot;
}

shared_slot<trust_settings>& trust_slot() {
  static shared_slot<trust_settings> slot;
  return slot;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void append(std::vector<::cppmicroservices::Bundle>& to, std::vector<::cppmicroservices::Bundle> bundles) {
  to.insert(to.end(), std::make_move_iterator(bundles.begin()), std::make_move_iterator(bundles.end()));
}

log::basic_diagnostic_logger<char>& install_log() {
  static log::basic_diagnostic_logger<char> logger{std::string(install_channel)};
  return logger;
}

/// One record for the entry `name` of `directory` that the directory install passes over, saying why.
void pass_over(int severity, const fs::path& directory, const std::string& name, const std::string& reason) {
  auto& logger = install_log();
  if (logger.enabled(severity)) {
    logger.write(severity, [&](std::ostream& out) {
      out << "Passing over " << (directory / fs::u8path(name)).u8string() << ": " << reason;
    });
  }
}

/// The installer's copies of bundle files, a folder of this process below each bundle directory
/// that needs one, kept until the process ends (code loaded from them stays mapped) unless
/// discarded, with the file each was copied from.
class install_copies {
public:
  /// Copies what `source` reads as `name` of `directory`; the copy's descriptor in `copied`.
  fs::path copy(const checked_directory& directory, int source, const std::string& name,
                file_descriptor& copied) {
    struct stat status {};
    if (::fstat(directory.descriptor.get(), &status) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot examine " + directory.path.u8string());
    }
    const std::pair<dev_t, ino_t> key{status.st_dev, status.st_ino};
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto& copies = m_copies[key];
    // A directory removed since, whose inode a new one got, has its folder made anew.
    if (!copies || !copies->usable()) {
      copies.reset();
      copies = std::make_unique<private_copies>(directory.descriptor.get(), directory.path);
    }
    fs::path made = copies->copy(source, name, copied);
    m_sources[made.u8string()] = {directory.path / fs::u8path(name), key};
    return made;
  }

  std::optional<fs::path> source_of(const std::string& location) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_sources.find(location);
    if (found == m_sources.end()) {
      return std::nullopt;
    }
    return found->second.file;
  }

  void discard(const std::string& location) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_sources.find(location);
    if (found == m_sources.end()) {
      return;
    }
    if (const auto copies = m_copies.find(found->second.directory);
        copies != m_copies.end() && copies->second) {
      copies->second->discard(fs::u8path(location));
    }
    m_sources.erase(found);
  }

private:
  struct copy_record {
    fs::path file;
    std::pair<dev_t, ino_t> directory;
  };
  std::mutex m_mutex;
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<private_copies>> m_copies;
  std::map<std::string, copy_record> m_sources; // by the copy's location
};

install_copies& copies() {
  static install_copies all;
  return all;
}

/// What the framework is given for a checked bundle file, or why it may not be installed.
struct admission {
  /// The private copy made of it; empty when the checked file's own path is given.
  fs::path copy;
  std::vector<std::string> reasons;
};

/// Judges `file`, the checked bundle file that `name` of `directory` names, under `settings`;
/// `shown()` is the path that names it in a record. The directory's own reasons come in
/// `directory_reasons`, found once for all its files. Under warn, the reasons of the checks are
/// logged here and do not keep the file out. When a digest list is asked for, or another writer is
/// possible, the framework gets a private copy made from the checked descriptor, whose digest is
/// the one that counts; otherwise nobody but root and this process's user can put anything at the
/// file's path, which is then given.
template <class Shown>
admission admit(const trust_settings& settings, const checked_directory& directory, const checked_file& file,
                const std::string& name, const Shown& shown,
                const std::vector<std::string>& directory_reasons, bool copy_always = false) {
  admission result;
  bool others_possible = settings.policy == trust_policy::off;
  if (settings.policy != trust_policy::off) {
    result.reasons = directory_reasons;
    result.reasons.insert(result.reasons.end(), file.reasons.begin(), file.reasons.end());
    if (!result.reasons.empty() && settings.policy == trust_policy::warn) {
      auto& logger = install_log();
      if (logger.enabled(log::severity::warning)) {
        logger.write(log::severity::warning, [&](std::ostream& out) {
          out << "Installing untrusted " << shown() << ": " << joined(result.reasons);
        });
      }
      result.reasons.clear();
      others_possible = true;
    }
  }
  const bool copied_first =
      result.reasons.empty() &&
      (copy_always || settings.digests || (others_possible && settings.policy != trust_policy::off));
  if (!copied_first) {
    if (settings.digests) {
      if (auto refusal = settings.digests->refusal(name, file.descriptor.get())) {
        result.reasons.push_back(std::move(*refusal));
      }
    }
    return result;
  }
  file_descriptor copied;
  try {
    result.copy = copies().copy(directory, file.descriptor.get(), name, copied);
  } catch (const std::exception& error) {
    if (copy_always) {
      result.reasons.push_back(std::string("no private copy can be made to load its build anew: ") +
                               error.what());
      return result;
    }
    if (others_possible && settings.policy != trust_policy::off) {
      result.reasons.push_back(std::string("no private copy can be made to load what was checked: ") +
                               error.what());
      return result;
    }
    // A directory this process cannot write, which nobody else can either (or checks are off): the
    // file's path serves.
    if (auto refusal = settings.digests->refusal(name, file.descriptor.get())) {
      result.reasons.push_back(std::move(*refusal));
    }
    return result;
  }
  if (settings.digests) {
    if (auto refusal = settings.digests->refusal(name, copied.get())) {
      result.reasons.push_back(std::move(*refusal));
    }
  }
  return result;
}

/// What the directory install and a named file make of an entry that the checks could not open.
std::string unusable_reason(const checked_file& file) {
  return file.unusable ? *file.unusable : std::string("cannot be opened");
}

/// What the framework is given for the bundle file named directly; throws bedrock::untrusted_file
/// when the trust settings keep it out.
fs::path admitted_file(const fs::path& file, const trust_settings& settings, bool copy_always) {
  const trust_checks checks;
  const auto directory = checks.open_directory(file.has_parent_path() ? file.parent_path() : fs::path("."));
  const auto checked = checks.open_file(directory, file.filename());
  if (checked.descriptor.get() < 0) {
    throw untrusted_file(file, {unusable_reason(checked)});
  }
  const auto directory_reasons =
      settings.policy == trust_policy::off ? std::vector<std::string>() : directory.reasons;
  const auto admitted = admit(
      settings, directory, checked, file.filename().u8string(), [&] { return file.u8string(); },
      directory_reasons, copy_always);
  if (!admitted.reasons.empty()) {
    throw untrusted_file(file, admitted.reasons);
  }
  return admitted.copy.empty() ? checked.path : admitted.copy;
}

/// Installs the bundle file named directly, when the trust settings let it in.
std::vector<::cppmicroservices::Bundle> install_file(::cppmicroservices::BundleContext& context,
                                                     const fs::path& file, const trust_settings& settings) {
  return context.InstallBundles(admitted_file(file, settings, false).u8string());
}

constexpr bool runs_cpp_micro_services = RELAY_HOST_SYSTEM_FRAMEWORK;

/// Why a file of `kind` is not installed, or nothing for a bundle of the framework the host runs.
std::optional<std::pair<int, std::string>> refusal(detail::bundle_file kind) {
  using detail::bundle_file;
  switch (kind) {
  case bundle_file::in_tree_bundle:
    if (!runs_cpp_micro_services) {
      return std::nullopt;
    }
    return std::pair(
        log::severity::warning,
        std::string("a bundle built for the in-tree framework, but this host runs CppMicroServices"));
  case bundle_file::cppmicroservices_bundle:
    if (runs_cpp_micro_services) {
      return std::nullopt;
    }
    return std::pair(
        log::severity::warning,
        std::string("a bundle built for CppMicroServices, but this host runs the in-tree framework"));
  // A file named as a bundle that is none is worth a warning: a bundle whose manifest was lost
  // (a stripped appended archive, say) would otherwise vanish without a word.
  case bundle_file::executable:
    return std::pair(log::severity::warning, std::string("a program, not a bundle"));
  case bundle_file::library:
    return std::pair(log::severity::warning, std::string("a shared library without a bundle manifest"));
  case bundle_file::other:
    break;
  }
  return std::pair(log::severity::warning, std::string("not a bundle: it carries no bundle manifest"));
}

/// Why the entry `name` of `directory`, open as `opened`, cannot be a bundle, or nothing for one
/// that may be. Looked up by name only to pass entries over: what is installed is judged again by
/// what is opened.
std::optional<std::string> not_a_candidate(int opened, const fs::path& directory, const std::string& name) {
  if (!ends_with(name, library_suffix)) {
    return std::string("its name does not end in ") + library_suffix;
  }
  const auto unfollowed = [](int error) {
    if (error == ENOENT || error == ENOTDIR) {
      return std::string("a link to nothing");
    }
    return "a link that cannot be followed: " + std::generic_category().message(error);
  };
  struct stat status {};
  if (::fstatat(opened, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return unfollowed(errno);
  }
  const bool link = S_ISLNK(status.st_mode);
  if (link && ::fstatat(opened, name.c_str(), &status, 0) != 0) {
    return unfollowed(errno);
  }
  if (S_ISDIR(status.st_mode)) {
    return std::string("a directory");
  }
  if (!S_ISREG(status.st_mode)) {
    return std::string("not a regular file");
  }
  if (link) {
    // Every component of the link's way must resolve too.
    std::error_code error;
    static_cast<void>(fs::canonical(directory / fs::u8path(name), error));
    if (error) {
      return "a link that cannot be followed: " + error.message();
    }
  }
  return std::nullopt;
}

/// The names in the open folder `folder`.
std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot list the bundle directory");
  }
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    throw std::system_error(errno, std::generic_category(), "cannot list the bundle directory");
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

/// Every bundle library directly in `directory`, by file name. Every other entry, and every bundle
/// that the framework refuses, is passed over with its reason on the installer's channel.
std::vector<::cppmicroservices::Bundle> install_directory(::cppmicroservices::BundleContext& context,
                                                          const fs::path& directory,
                                                          const trust_settings& settings) {
  const trust_checks checks;
  const auto checked_directory = checks.open_directory(directory);
  if (checked_directory.descriptor.get() < 0) {
    throw std::runtime_error("cannot open the bundle directory " + directory.u8string() + ": " +
                             joined(checked_directory.reasons));
  }
  const int opened = checked_directory.descriptor.get();
  const auto directory_reasons =
      settings.policy == trust_policy::off ? std::vector<std::string>() : checked_directory.reasons;

  std::vector<::cppmicroservices::Bundle> installed;
  std::map<std::string, std::string> seen; // location, the name of the entry that named it first
  for (const auto& name : names_in(opened)) {
    if (name == private_folders_name) {
      continue;
    }
    if (const auto reason = not_a_candidate(opened, directory, name)) {
      pass_over(log::severity::trace, directory, name, *reason);
      continue;
    }
    // What the names said is judged again by what is opened, once: nothing is looked up by name later.
    const auto file = checks.open_file(checked_directory, fs::u8path(name));
    if (file.descriptor.get() < 0) {
      if (file.error == EACCES || file.error == EPERM || file.error == EIO) {
        pass_over(log::severity::trace, directory, name,
                  std::string("cannot be read: ") + std::generic_category().message(file.error));
      } else {
        pass_over(log::severity::warning, directory, name, unusable_reason(file));
      }
      continue;
    }
    const auto [first, added] = seen.try_emplace(file.path.u8string(), name);
    if (!added) {
      pass_over(log::severity::trace, directory, name,
                "the same file as " + (directory / fs::u8path(first->second)).u8string());
      continue;
    }
    const std::string& location = first->first;
    // The one read of the file before the framework's: its ends, and for a file that shows no
    // bundle there, its ELF header and sections.
    try {
      struct stat status {};
      if (::fstat(file.descriptor.get(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot examine " + location);
      }
      if (const auto reason = refusal(detail::classify_bundle_file(
              file.descriptor.get(), static_cast<std::uint64_t>(status.st_size), file.path))) {
        pass_over(reason->first, directory, name, reason->second);
        continue;
      }
    } catch (const std::system_error& error) {
      pass_over(log::severity::trace, directory, name,
                std::string("cannot be read: ") + error.code().message());
      continue;
    }
    const auto admitted = admit(
        settings, checked_directory, file, name, [&] { return (directory / fs::u8path(name)).u8string(); },
        directory_reasons);
    if (!admitted.reasons.empty()) {
      pass_over(log::severity::warning, directory, name, "refused as untrusted: " + joined(admitted.reasons));
      continue;
    }
    try {
      if (admitted.copy.empty()) {
        append(installed, context.InstallBundles(location));
      } else {
        append(installed, context.InstallBundles(admitted.copy.u8string()));
      }
    } catch (const ::cppmicroservices::IllegalStateException&) {
      throw; // the framework went away: nothing more can be installed
    } catch (const std::exception& error) {
      // A file that is a bundle and still refused (a broken manifest, a bundle installed twice) is
      // worth a look, as a bundle of the other framework is.
      pass_over(log::severity::warning, directory, name,
                std::string("the framework refused it: ") + error.what());
    }
  }
  return installed;
}

} // namespace

void set_framework_context(::cppmicroservices::BundleContext context) {
  framework_slot().set(std::move(context));
}

::cppmicroservices::BundleContext framework_context() {
  return framework_slot().get();
}

void set_trust(trust_settings settings) {
  trust_slot().set(std::move(settings));
}

trust_settings trust() {
  return trust_slot().get();
}

std::optional<std::string> reason_not_a_bundle(const std::string& file) {
  if (const auto reason = refusal(detail::classify_bundle_file(fs::u8path(file)))) {
    return reason->second;
  }
  return std::nullopt;
}

std::optional<std::string> packaged_bundle_name(const std::string& file) {
  return detail::packaged_bundle_name(fs::u8path(file));
}

std::vector<::cppmicroservices::Bundle> install(kit::filesystem::path location) {
  return install(std::move(location), trust());
}

namespace {

::cppmicroservices::BundleContext context_to_install_into() {
  auto context = framework_context();
  if (!context) {
    throw std::runtime_error(
        "cannot install bundles: no valid framework context (none was set, or its framework has "
        "stopped); call bedrock::cppmicroservices::set_framework_context(framework."
        "GetBundleContext()), declared in <bedrock/install.h>, once the framework has started");
  }
  return context;
}

} // namespace

std::vector<::cppmicroservices::Bundle> install(kit::filesystem::path location,
                                                const trust_settings& settings) {
  auto context = context_to_install_into();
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
    return install_directory(context, given, settings);
  }
  if (fs::exists(status)) {
    return install_file(context, given, settings);
  }
  const fs::path bare_name =
      given.parent_path() / fs::u8path(library_prefix + given.filename().u8string() + library_suffix);
  if (!given.filename().empty() && fs::is_regular_file(bare_name)) {
    return install_file(context, bare_name, settings);
  }
  throw std::runtime_error("no bundle or directory at " + text);
}

std::vector<::cppmicroservices::Bundle> install_checked_copy(const std::filesystem::path& copy) {
  auto context = context_to_install_into();
  return context.InstallBundles(fs::canonical(copy).u8string());
}

std::filesystem::path fresh_copy(const std::filesystem::path& file, const trust_settings& settings) {
  return admitted_file(file, settings, true);
}

std::optional<std::filesystem::path> copied_from(const std::string& location) {
  return copies().source_of(location);
}

void discard_copy(const std::string& location) noexcept {
  try {
    copies().discard(location);
  } catch (const std::exception&) {
    // Left until the process ends, as every copy was before.
  }
}

} // namespace bedrock::cppmicroservices

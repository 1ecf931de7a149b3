#include "console_log.h"
#include "console_serve.h"
#include "dry_run.h"
#include "options.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "watch.h"

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/follow.h>
#include <relay/us_container/inspection.h>
#include <relay/us_container/manifest.h>

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <cppmicroservices/AnyMap.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using example_host::Format;
using example_host::Options;
using example_host::Report;
using example_host::Selection;

// Stops the framework on every way out, after the container that runs on it is gone.
class RunningFramework {
public:
  RunningFramework() : m_framework(cppmicroservices::FrameworkFactory().NewFramework()) {
    m_framework.Start();
    bedrock::cppmicroservices::set_framework_context(m_framework.GetBundleContext());
  }
  ~RunningFramework() {
    bedrock::cppmicroservices::set_framework_context({});
    m_framework.Stop();
    m_framework.WaitForStop(std::chrono::seconds(10));
  }
  RunningFramework(const RunningFramework&) = delete;
  RunningFramework& operator=(const RunningFramework&) = delete;

  cppmicroservices::BundleContext context() { return m_framework.GetBundleContext(); }

  /// Installs and starts the --framework-bundle files, in order, through the installer (so that
  /// --trust judges them) and then the framework, beside the container: they serve its bundles.
  void startFrameworkBundles(const std::vector<std::string>& files) {
    for (const auto& file : files) {
      try {
        for (auto& bundle : bedrock::cppmicroservices::install(kit::filesystem::path(file))) {
          bundle.Start();
        }
      } catch (const std::exception& error) {
        throw std::runtime_error("--framework-bundle " + file + ": " + error.what());
      }
    }
  }

private:
  cppmicroservices::Framework m_framework;
};

// A missing directory, or one that cannot be listed, fails before any framework starts.
void requireReadableDirectory(const std::string& directory) {
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    throw std::runtime_error("no bundle directory at '" + directory + "'");
  }
  std::filesystem::directory_iterator listing(directory, error);
  if (error) {
    throw std::runtime_error("cannot read the bundle directory '" + directory + "': " + error.message());
  }
}

// While it lives, the installer's records are not written.
class MutedInstaller {
public:
  MutedInstaller() : m_mask(bedrock::log::channel_mask(bedrock::cppmicroservices::install_channel)) {
    bedrock::log::set_channel_mask(bedrock::cppmicroservices::install_channel, 0);
  }
  ~MutedInstaller() { bedrock::log::set_channel_mask(bedrock::cppmicroservices::install_channel, m_mask); }
  MutedInstaller(const MutedInstaller&) = delete;
  MutedInstaller& operator=(const MutedInstaller&) = delete;

private:
  int m_mask;
};

// The all and filtered starts record each bundle under its "ax.component.name" and fail at the
// first bundle without one (an extender goes by its symbolic name); naming them all first tells
// the user what to mend.
void requireComponentNames(const std::string& directory) {
  // The start that follows passes over the same entries again, and tells what it passed over.
  const MutedInstaller muted;
  std::string missing;
  for (const auto& bundle : bedrock::cppmicroservices::install(kit::filesystem::path(directory))) {
    if (!relay::us_container::manifest::componentName(bundle.GetHeaders()) &&
        !relay::us_container::manifest::isExtender(bundle)) {
      missing += "\n  " + std::filesystem::path(bundle.GetLocation()).filename().string() + " (" +
                 bundle.GetSymbolicName() + ")";
    }
  }
  if (!missing.empty()) {
    throw std::runtime_error(std::string("these bundles lack \"") +
                             relay::us_container::manifest::componentNameKey +
                             "\", which starting them needs:" + missing);
  }
}

void start(relay::us_container::MicroServicesContainer& container, const Options& options) {
  switch (options.start.kind) {
  case Selection::Kind::all:
    requireComponentNames(options.bundleDirectory);
    container.startAllBundles();
    break;
  case Selection::Kind::filtered:
    requireComponentNames(options.bundleDirectory);
    container.startBundles(options.filterTable);
    break;
  case Selection::Kind::names:
    container.startBundles(options.start.names);
    break;
  case Selection::Kind::none:
    break;
  }
}

void load(relay::us_container::MicroServicesContainer& container, const Options& options) {
  switch (options.load.kind) {
  case Selection::Kind::all:
    container.loadAllServices();
    break;
  case Selection::Kind::filtered:
    container.loadServices(options.filterTable);
    break;
  case Selection::Kind::names:
    container.loadServices(options.load.names);
    break;
  case Selection::Kind::none:
    break;
  }
}

bool hasInterface(const relay::us_container::ServiceView& service, const std::string& name) {
  return name.empty() ||
         std::find(service.interfaces.begin(), service.interfaces.end(), name) != service.interfaces.end();
}

// service=NAME names an interface, or else a service by its id.
bool namesService(const relay::us_container::ServiceView& service, const std::string& name) {
  return hasInterface(service, name) || std::to_string(service.id) == name;
}

bool hasInterfaceNamed(const relay::us_container::Snapshot& snapshot, const std::string& name) {
  return std::any_of(
      snapshot.services.begin(), snapshot.services.end(),
      [&](const relay::us_container::ServiceView& service) { return hasInterface(service, name); });
}

// bundle=NAME names bundles as the other commands do: by location, file name, component name or
// symbolic name.
bool namesBundle(const relay::us_container::BundleView& bundle, const std::string& name) {
  return bundle.location == std::filesystem::weakly_canonical(name).string() ||
         std::filesystem::path(bundle.location).filename() == name || bundle.componentName == name ||
         bundle.symbolicName == name;
}

void textReport(relay::us_container::MicroServicesContainer& container, const Report& report,
                const relay::us_container::Snapshot& matched, cppmicroservices::BundleContext context) {
  switch (report.kind) {
  case Report::Kind::text:
    std::cout << container.getMicroServicesString() << std::flush;
    break;
  case Report::Kind::bundles:
    container.printAllBundles();
    break;
  case Report::Kind::bundle:
    for (const auto& bundle : matched.bundles) {
      container.printBundleProperties(bundle.location);
    }
    break;
  case Report::Kind::service:
    if (hasInterfaceNamed(matched, report.argument)) {
      container.printServiceProperties(report.argument);
    } else {
      for (const auto& service : matched.services) {
        for (const auto& reference :
             context.GetServiceReferences("", "(service.id=" + std::to_string(service.id) + ")")) {
          container.printService(std::cout, reference);
        }
      }
    }
    break;
  case Report::Kind::graph:
  case Report::Kind::none:
    break;
  }
}

bool involves(const relay::us_container::ServiceView& service,
              const relay::us_container::BundleView& bundle) {
  return service.bundle == bundle.id || std::find(service.usingBundles.begin(), service.usingBundles.end(),
                                                  bundle.id) != service.usingBundles.end();
}

// Each report's JSON is the snapshot document, cut down to what the text report of that kind shows:
// the bundles (bundles), the bundles that bundle=NAME names with the services they register or
// use, the services that service=NAME names, or everything (text).
relay::us_container::Snapshot reportSnapshot(relay::us_container::Snapshot snapshot, const Report& report) {
  using relay::us_container::BundleView;
  using relay::us_container::ServiceView;
  switch (report.kind) {
  case Report::Kind::bundles:
    snapshot.services.clear();
    break;
  case Report::Kind::bundle: {
    snapshot.bundles.erase(
        std::remove_if(snapshot.bundles.begin(), snapshot.bundles.end(),
                       [&](const BundleView& bundle) { return !namesBundle(bundle, report.argument); }),
        snapshot.bundles.end());
    snapshot.services.erase(std::remove_if(snapshot.services.begin(), snapshot.services.end(),
                                           [&](const ServiceView& service) {
                                             return std::none_of(snapshot.bundles.begin(),
                                                                 snapshot.bundles.end(),
                                                                 [&](const BundleView& bundle) {
                                                                   return involves(service, bundle);
                                                                 });
                                           }),
                            snapshot.services.end());
    break;
  }
  case Report::Kind::service:
    snapshot.bundles.clear();
    snapshot.services.erase(
        std::remove_if(snapshot.services.begin(), snapshot.services.end(),
                       [&](const ServiceView& service) { return !namesService(service, report.argument); }),
        snapshot.services.end());
    break;
  case Report::Kind::text:
  case Report::Kind::graph:
  case Report::Kind::none:
    break;
  }
  return snapshot;
}

void report(relay::us_container::MicroServicesContainer& container, const Options& options,
            cppmicroservices::BundleContext context) {
  const Report& wanted = options.report;
  if (wanted.kind == Report::Kind::none) {
    return;
  }
  if (wanted.kind == Report::Kind::graph) {
    std::cout << relay::us_container::toDot(
        relay::us_container::takeSnapshot(container, options.filterTable));
    std::cout << std::flush;
    return;
  }
  const auto matched =
      reportSnapshot(relay::us_container::takeSnapshot(container, options.filterTable), wanted);
  if (wanted.kind == Report::Kind::bundle && matched.bundles.empty()) {
    throw std::runtime_error("--report bundle=" + wanted.argument +
                             ": no bundle has that location, file name, component name or symbolic name");
  }
  if (wanted.kind == Report::Kind::service && matched.services.empty()) {
    throw std::runtime_error("--report service=" + wanted.argument +
                             ": no service has that interface name or service id");
  }
  if (options.format == Format::json) {
    std::cout << relay::us_container::toJson(matched) << "\n";
  } else {
    textReport(container, wanted, matched, context);
  }
  std::cout << std::flush;
}

// Before anything is installed: the installer checks every bundle file as the options say. Again
// on SIGHUP, so that a changed digest list applies to the files installed from then on.
void applyTrust(const Options& options) {
  bedrock::trust_settings settings;
  settings.policy = options.trust;
  if (!options.digestsFile.empty()) {
    settings.digests = std::make_shared<const bedrock::digest_list>(
        bedrock::digest_list::read(std::filesystem::u8path(options.digestsFile)));
  }
  bedrock::cppmicroservices::set_trust(std::move(settings));
}

// SIGHUP reads the digest list again; one that cannot be read leaves the old one in force.
std::function<void()> reloadTrust(const std::string& program, const Options& options) {
  return [program, &options] {
    if (options.digestsFile.empty()) {
      return;
    }
    try {
      applyTrust(options);
      std::cerr << program << ": read the digest list " << options.digestsFile << " again" << std::endl;
    } catch (const std::exception& error) {
      std::cerr << program << ": kept the digest list in force: " << error.what() << std::endl;
    }
  };
}

// The digest list's modification time and size, or nothing while it cannot be read.
std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> stampOf(const std::string& file) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(file, error);
  const auto size = error ? 0 : std::filesystem::file_size(file, error);
  if (error) {
    return std::nullopt;
  }
  return std::pair(time, size);
}

// While watching, a digest list that changes is read again as on SIGHUP; one that is gone leaves
// the last in force until it is back.
std::function<void()> followDigests(const std::string& program, const Options& options) {
  if (options.digestsFile.empty()) {
    return {};
  }
  auto last = std::make_shared<decltype(stampOf(options.digestsFile))>(stampOf(options.digestsFile));
  return [last, reload = reloadTrust(program, options), &options] {
    const auto now = stampOf(options.digestsFile);
    if (now && now != *last) {
      reload();
    }
    *last = now;
  };
}

// Exits 1 under --strict when no bundle of the directory was started.
int strictStatus(const std::string& program, const Options& options,
                 cppmicroservices::BundleContext context) {
  if (!options.strict) {
    return 0;
  }
  std::error_code error;
  const auto directory = std::filesystem::canonical(options.bundleDirectory, error);
  for (const auto& bundle : context.GetBundles()) {
    if (bundle.GetBundleId() != 0 && bundle.GetState() == cppmicroservices::Bundle::STATE_ACTIVE &&
        std::filesystem::path(bundle.GetLocation()).parent_path() == directory) {
      return 0;
    }
  }
  std::cerr << program << ": --strict: no bundle of " << options.bundleDirectory
            << " was started; every file there was refused or passed over (--log all says why)\n";
  return 1;
}

// The container's follower when the options ask for one, printing its events as the watcher's.
std::unique_ptr<relay::us_container::FollowRegistrations>
following(relay::us_container::MicroServicesContainer& container, const Options& options) {
  if (!example_host::follows(options) || options.dryRun) {
    return nullptr;
  }
  const auto format = options.format;
  return std::make_unique<relay::us_container::FollowRegistrations>(
      container,
      [format](const relay::us_container::WatchEvent& event) { example_host::printEvent(event, format); });
}

// Follows the directory until SIGINT or SIGTERM; files that fail are events, not a failed run,
// but a watcher that gives up (its directory lost) is.
int watchRun(const std::string& program, const Options& options) {
  example_host::ConsoleLog log(options.logMask);
  requireReadableDirectory(options.bundleDirectory);
  applyTrust(options);
  // Before any thread starts, so that every thread leaves the signals to the wait.
  const example_host::BlockedStopSignals signals;
  RunningFramework framework;
  framework.startFrameworkBundles(options.frameworkBundles);
  relay::us_container::MicroServicesContainer container(framework.context(),
                                                        kit::filesystem::path(options.bundleDirectory));
  // Made before the watcher and gone after it, so that it follows the initial pass too.
  const auto follow = following(container, options);
  return example_host::watch(program, container, options, follow.get(), signals,
                             reloadTrust(program, options), followDigests(program, options))
             ? 0
             : 1;
}

// The status of the first shell command that failed.
int shellRun(const std::string& program, const Options& options) {
  const example_host::ConsoleLog log(options.logMask);
  requireReadableDirectory(options.bundleDirectory);
  applyTrust(options);
  // Before any thread starts, so that every thread leaves the signals to the shell's thread.
  const example_host::BlockedStopSignals signals;
  RunningFramework framework;
  framework.startFrameworkBundles(options.frameworkBundles);
  relay::us_container::MicroServicesContainer container(framework.context(),
                                                        kit::filesystem::path(options.bundleDirectory));
  return example_host::shell::serve(program, container, framework.context(), options, [&] {
    start(container, options);
    load(container, options);
  });
}

// 1 when a record at error severity was written, whether or not --log shows it.
int run(const std::string& program, const Options& options) {
  if (options.shell) {
    return shellRun(program, options);
  }
  if (options.watch) {
    return watchRun(program, options);
  }
  example_host::ConsoleLog log(options.logMask);
  requireReadableDirectory(options.bundleDirectory);
  applyTrust(options);
  // Before any thread starts, so that every thread leaves the signals to the wait.
  std::optional<example_host::BlockedStopSignals> signals;
  if (options.console) {
    signals.emplace();
  }
  int status = 0;
  {
    RunningFramework framework;
    framework.startFrameworkBundles(options.frameworkBundles);
    if (options.dryRun) {
      example_host::dryRun(framework.context(), options.bundleDirectory, options.filterTable, options.format,
                           std::cout);
    } else {
      relay::us_container::MicroServicesContainer container(framework.context(),
                                                            kit::filesystem::path(options.bundleDirectory));
      const auto follow = following(container, options);
      start(container, options);
      status = strictStatus(program, options, framework.context());
      load(container, options);
      report(container, options, framework.context());
      if (signals) {
        const example_host::ServedConsole console(program, container, options, nullptr, true, follow.get());
        example_host::waitForStopSignal(*signals, reloadTrust(program, options));
      }
    }
  }
  return log.errorCount() > 0 ? 1 : status;
}

// The installed program finds the example bundles installed beside it; the one in the build tree
// finds those built with it.
std::string defaultBundleDirectory() {
  const std::string installedRelative = RELAY_EXAMPLE_INSTALLED_BUNDLE_DIR;
  if (!installedRelative.empty()) {
    std::error_code failure;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (!failure) {
      return (program.parent_path() / installedRelative).lexically_normal().string();
    }
  }
  return RELAY_EXAMPLE_BUNDLE_DIR;
}

} // namespace

int main(int argc, char** argv) {
  const std::string program = RELAY_EXAMPLE_PROGRAM;
  Options options;
  try {
    options =
        example_host::parseOptions(std::vector<std::string>(argv + 1, argv + argc), defaultBundleDirectory());
  } catch (const example_host::UsageError& error) {
    std::cerr << program << ": " << error.what() << "\n" << example_host::usageLine(program) << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << example_host::helpText(program) << "\n" << example_host::shell::commandSummary();
    return 0;
  }
  if (options.version) {
    std::cout << program << " " << RELAY_EXAMPLE_VERSION << " (built with " << RELAY_EXAMPLE_FRAMEWORK
              << ")\n";
    return 0;
  }
  try {
    return run(program, options);
  } catch (const std::exception& error) {
    std::cerr << program << ": " << error.what() << "\n";
    return 1;
  }
}

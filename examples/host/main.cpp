#include "console_log.h"
#include "console_serve.h"
#include "dry_run.h"
#include "options.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "watch.h"

#include <relay/us_container/MicroServicesContainer.h>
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
#include <filesystem>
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
// first bundle without one; naming them all first tells the user what to mend.
void requireComponentNames(const std::string& directory) {
  // The start that follows passes over the same entries again, and tells what it passed over.
  const MutedInstaller muted;
  std::string missing;
  for (const auto& bundle : bedrock::cppmicroservices::install(kit::filesystem::path(directory))) {
    if (!relay::us_container::manifest::componentName(bundle.GetHeaders())) {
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

void textReport(relay::us_container::MicroServicesContainer& container, const Report& report) {
  switch (report.kind) {
  case Report::Kind::text:
    std::cout << container.getMicroServicesString() << std::flush;
    break;
  case Report::Kind::bundles:
    container.printAllBundles();
    break;
  case Report::Kind::bundle:
    container.printBundleProperties(std::filesystem::weakly_canonical(report.argument).string());
    break;
  case Report::Kind::service:
    container.printServiceProperties(report.argument);
    break;
  case Report::Kind::graph:
  case Report::Kind::none:
    break;
  }
}

bool hasInterface(const relay::us_container::ServiceView& service, const std::string& name) {
  return name.empty() ||
         std::find(service.interfaces.begin(), service.interfaces.end(), name) != service.interfaces.end();
}

bool involves(const relay::us_container::ServiceView& service,
              const relay::us_container::BundleView& bundle) {
  return service.bundle == bundle.id || std::find(service.usingBundles.begin(), service.usingBundles.end(),
                                                  bundle.id) != service.usingBundles.end();
}

// Each report's JSON is the snapshot document, cut down to what the text report of that kind shows:
// the bundles (bundles), the bundles of one location with the services they register or use
// (bundle=LOCATION), the services of one interface (service=INTERFACE), or everything (text).
relay::us_container::Snapshot reportSnapshot(relay::us_container::Snapshot snapshot, const Report& report) {
  using relay::us_container::BundleView;
  using relay::us_container::ServiceView;
  switch (report.kind) {
  case Report::Kind::bundles:
    snapshot.services.clear();
    break;
  case Report::Kind::bundle: {
    const std::string location = std::filesystem::weakly_canonical(report.argument).string();
    snapshot.bundles.erase(
        std::remove_if(snapshot.bundles.begin(), snapshot.bundles.end(),
                       [&](const BundleView& bundle) { return bundle.location != location; }),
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
                       [&](const ServiceView& service) { return !hasInterface(service, report.argument); }),
        snapshot.services.end());
    break;
  case Report::Kind::text:
  case Report::Kind::graph:
  case Report::Kind::none:
    break;
  }
  return snapshot;
}

void report(relay::us_container::MicroServicesContainer& container, const Options& options) {
  if (options.report.kind == Report::Kind::none) {
    return;
  }
  if (options.report.kind == Report::Kind::graph) {
    std::cout << relay::us_container::toDot(
        relay::us_container::takeSnapshot(container, options.filterTable));
  } else if (options.format == Format::json) {
    const auto snapshot = relay::us_container::takeSnapshot(container, options.filterTable);
    std::cout << relay::us_container::toJson(reportSnapshot(snapshot, options.report)) << "\n";
  } else {
    textReport(container, options.report);
  }
  std::cout << std::flush;
}

// Before anything is installed: the installer checks every bundle file as the options say.
void applyTrust(const Options& options) {
  bedrock::trust_settings settings;
  settings.policy = options.trust;
  if (!options.digestsFile.empty()) {
    settings.digests = std::make_shared<const bedrock::digest_list>(
        bedrock::digest_list::read(std::filesystem::u8path(options.digestsFile)));
  }
  bedrock::cppmicroservices::set_trust(std::move(settings));
}

// Follows the directory until SIGINT or SIGTERM; files that fail are events, not a failed run,
// but a watcher that gives up (its directory lost) is.
int watchRun(const Options& options) {
  example_host::ConsoleLog log(options.logMask);
  requireReadableDirectory(options.bundleDirectory);
  applyTrust(options);
  // Before any thread starts, so that every thread leaves the signals to the wait.
  const example_host::BlockedStopSignals signals;
  RunningFramework framework;
  relay::us_container::MicroServicesContainer container(framework.context(),
                                                        kit::filesystem::path(options.bundleDirectory));
  return example_host::watch(container, options, signals) ? 0 : 1;
}

// The status of the first shell command that failed.
int shellRun(const Options& options) {
  const example_host::ConsoleLog log(options.logMask);
  requireReadableDirectory(options.bundleDirectory);
  applyTrust(options);
  // Before any thread starts, so that every thread leaves the signals to the shell's thread.
  const example_host::BlockedStopSignals signals;
  RunningFramework framework;
  relay::us_container::MicroServicesContainer container(framework.context(),
                                                        kit::filesystem::path(options.bundleDirectory));
  return example_host::shell::serve(container, framework.context(), options, [&] {
    start(container, options);
    load(container, options);
  });
}

// 1 when a record at error severity was written, whether or not --log shows it.
int run(const Options& options) {
  if (options.shell) {
    return shellRun(options);
  }
  if (options.watch) {
    return watchRun(options);
  }
  example_host::ConsoleLog log(options.logMask);
  requireReadableDirectory(options.bundleDirectory);
  applyTrust(options);
  // Before any thread starts, so that every thread leaves the signals to the wait.
  std::optional<example_host::BlockedStopSignals> signals;
  if (options.console) {
    signals.emplace();
  }
  {
    RunningFramework framework;
    if (options.dryRun) {
      example_host::dryRun(framework.context(), options.bundleDirectory, options.filterTable, options.format,
                           std::cout);
    } else {
      relay::us_container::MicroServicesContainer container(framework.context(),
                                                            kit::filesystem::path(options.bundleDirectory));
      start(container, options);
      load(container, options);
      report(container, options);
      if (signals) {
        const example_host::ServedConsole console(container, options, nullptr);
        example_host::waitForStopSignal(*signals);
      }
    }
  }
  return log.errorCount() > 0 ? 1 : 0;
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
    std::cout << program << " " << RELAY_EXAMPLE_VERSION << "\n";
    return 0;
  }
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::cerr << program << ": " << error.what() << "\n";
    return 1;
  }
}

/*
 * Measures how much memory held services take, once through the container and once with bare
 * GetService calls. Each measurement forks a child that sets up its own session, samples its
 * memory on both sides of the holding step, and sends the three differences back through a pipe.
 * Set-up happens before the first sample, so only the holding step is counted. A value of -1
 * travels through to the printed text as "not measured".
 */
#include "memory_figures.h"

#include "support/services.h"
#include "support/session.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>

namespace relay::bench {

namespace {

// All three are in bytes.
struct Sample {
  double resident = 0;
  double peak = 0;
  double heap = 0;
};

/// VmRSS and VmHWM from /proc/self/status, in bytes; the heap in use from the allocator.
Sample sample() {
  Sample figures;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // A line such as "VmRSS: 1234 kB" splits into the key and 1234, stored as 1263616 bytes. Lines
    // without a number match neither key and are ignored.
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    fields >> key >> kib;
    if (key == "VmRSS:") {
      figures.resident = kib * 1024;
    } else if (key == "VmHWM:") {
      figures.peak = kib * 1024;
    }
  }
  const auto info = mallinfo2();
  // Adds the blocks the allocator mapped separately, which `uordblks` leaves out.
  figures.heap = static_cast<double>(info.uordblks + info.hblkhd);
  return figures;
}

/// Runs `hold` in a child process, which takes the samples before and after it holds the
/// services (before it lets them go); the child reports the growth.
HeldMemory inChild(long services, const std::function<void(Sample& before, Sample& after)>& hold) {
  HeldMemory result;
  result.services = services;
  std::array<int, 2> pipeEnds{};
  if (pipe(pipeEnds.data()) != 0) {
    return result;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    // Stays at -1 when `hold` throws, and is still sent.
    std::array<double, 3> growth{-1, -1, -1};
    try {
      Sample before;
      Sample after;
      hold(before, after);
      growth = {after.resident - before.resident, after.peak - before.peak, after.heap - before.heap};
    } catch (...) {
      // Reported as not measured.
    }
    const auto written = write(pipeEnds[1], growth.data(), sizeof growth);
    // Leaves without running the exit handlers or flushing the output buffers inherited from the
    // parent, which would otherwise take effect twice.
    _exit(written == static_cast<ssize_t>(sizeof growth) ? 0 : 1);
  }
  // The parent must drop its write end, or `read` would never see the end of the pipe if the child
  // died without writing.
  close(pipeEnds[1]);
  std::array<double, 3> growth{-1, -1, -1};
  // A failed fork returns -1 and leaves the figures at -1.
  if (child > 0) {
    if (read(pipeEnds[0], growth.data(), sizeof growth) != static_cast<ssize_t>(sizeof growth)) {
      growth = {-1, -1, -1};
    }
    int status = 0;
    // Collects the child, so that no zombie remains and the next measurement starts after this one
    // has ended.
    waitpid(child, &status, 0);
  }
  close(pipeEnds[0]);
  result.residentBytes = growth[0];
  result.peakBytes = growth[1];
  result.heapBytes = growth[2];
  return result;
}

std::string perService(double bytes, long services) {
  // Covers every negative value, not just -1. Otherwise 2560000 bytes over 10000 services give
  // "256 B".
  if (bytes < 0) {
    return "not measured";
  }
  std::ostringstream text;
  text << std::fixed << std::setprecision(0) << bytes / static_cast<double>(services) << " B";
  return text.str();
}

} // namespace

HeldMemory measureContainerMemory(const Provider& provider, long services) {
  return inChild(services, [&](Sample& before, Sample& after) {
    Session session;
    MicroServicesContainer container(session.context, BundlePath(provider.directory));
    container.startAllBundles();
    const auto registrations =
        registerServices(bundleAt(session.context, provider.location), static_cast<int>(services));
    // Registration is already done, so its cost stays out of the growth.
    before = sample();
    container.loadAllServices();
    after = sample();
  });
}

HeldMemory measureBareMemory(const Provider& provider, long services) {
  return inChild(services, [&](Sample& before, Sample& after) {
    Session session;
    installAndStart(session.context, {provider.location});
    const auto registrations =
        registerServices(bundleAt(session.context, provider.location), static_cast<int>(services));
    Held held;
    before = sample();
    for (const auto& reference : bundleAt(session.context, provider.location).GetRegisteredServices()) {
      // Keeps reference and service together; the growth of `held` itself is part of the figure.
      held.push_back(LoadedService{reference, session.context.GetService(reference)});
    }
    after = sample();
  });
}

void printMemory(std::ostream& out, const HeldMemory& container, const HeldMemory& bare) {
  out << "Memory per held service, holding " << container.services << " services:\n"
      << "  container loadAllServices: resident " << perService(container.residentBytes, container.services)
      << ", peak resident " << perService(container.peakBytes, container.services) << ", heap "
      << perService(container.heapBytes, container.services) << "\n"
      << "  bare GetService calls:     resident " << perService(bare.residentBytes, bare.services)
      << ", peak resident " << perService(bare.peakBytes, bare.services) << ", heap "
      << perService(bare.heapBytes, bare.services) << "\n";
}

} // namespace relay::bench

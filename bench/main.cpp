#include "bundle_benchmarks.h"
#include "log_benchmarks.h"
#include "memory_figures.h"
#include "report_benchmarks.h"
#include "service_benchmarks.h"

#include "support/bundle_files.h"
#include "support/measure.h"
#include "support/table_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

/// Takes the option "--skip_memory" out of the arguments; true when it was there.
bool takeSkipMemory(int& argc, char** argv) {
  const auto end = std::remove_if(argv + 1, argv + argc,
                                  [](const char* arg) { return std::strcmp(arg, "--skip_memory") == 0; });
  const bool found = end != argv + argc;
  argc = static_cast<int>(end - argv);
  return found;
}

} // namespace

int main(int argc, char** argv) {
  const bool skipMemory = takeSkipMemory(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }

  const relay::bench::BundleFiles files;
  const auto provider = relay::bench::makeProvider(files);
  constexpr long heldServices = 10000;
  // First, while nothing has been allocated and freed yet; each in a process of its own.
  relay::bench::HeldMemory containerMemory;
  relay::bench::HeldMemory bareMemory;
  if (!skipMemory) {
    containerMemory = relay::bench::measureContainerMemory(provider, heldServices);
    bareMemory = relay::bench::measureBareMemory(provider, heldServices);
  }

  relay::bench::registerBundleBenchmarks(files);
  relay::bench::registerServiceBenchmarks(files);
  relay::bench::registerReportBenchmarks(files);
  relay::bench::registerLogBenchmarks();

  relay::bench::TableReporter reporter(std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::cout << "\nFramework: " << (RELAY_BENCH_REAL_FRAMEWORK ? "installed CppMicroServices" : "in-tree")
            << "; cores: " << std::thread::hardware_concurrency() << "; times are medians\n\n";
  reporter.printTable(std::cout, relay::bench::registeredOperations());
  if (!skipMemory) {
    std::cout << "\n";
    relay::bench::printMemory(std::cout, containerMemory, bareMemory);
  }
  return reporter.errors() == 0 ? 0 : 1;
}

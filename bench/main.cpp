/*
 * Runs the whole benchmark program: it strips its own options from the command line, leaves the
 * rest to the benchmark library, measures memory, then registers and runs the timed benchmarks.
 * The reporter gathers the results during the run, and the table, the memory figures and the
 * optional JSON file are written afterwards. The exit code is 1 for an unknown argument, an
 * unwritable JSON file or a reported error.
 */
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
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

/// Takes the option `flag` out of the arguments; true when it was there.
bool takeFlag(int& argc, char** argv, const char* flag) {
  // Starts after the program name and removes every occurrence, keeping the others in order. With
  // {"bench", "--quick", "--x"} `end` points at index 2, so argc becomes 2.
  const auto end =
      std::remove_if(argv + 1, argv + argc, [flag](const char* arg) { return std::strcmp(arg, flag) == 0; });
  const bool found = end != argv + argc;
  argc = static_cast<int>(end - argv);
  return found;
}

/// Takes "--json FILE" or "--json=FILE" out of the arguments; the file name, empty when absent.
std::string takeJsonFile(int& argc, char** argv) {
  std::string file;
  int kept = 1;
  for (int index = 1; index < argc; ++index) {
    const std::string arg = argv[index];
    // A "--json" in last place has no value, so it is kept and later rejected as unrecognized.
    // When the option is repeated, the last file wins.
    if (arg == "--json" && index + 1 < argc) {
      file = argv[++index];
    } else if (arg.rfind("--json=", 0) == 0) {
      file = arg.substr(std::strlen("--json="));
    } else {
      // `kept` never runs ahead of `index`, so compacting in place overwrites no argument still to
      // be read.
      argv[kept++] = argv[index];
    }
  }
  argc = kept;
  return file;
}

} // namespace

int main(int argc, char** argv) {
  const bool skipMemory = takeFlag(argc, argv, "--skip_memory");
  const bool quick = takeFlag(argc, argv, "--quick");
  const std::string jsonFile = takeJsonFile(argc, argv);
  // The program's own options must be gone by now, as whatever the library does not know ends the
  // run below.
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

  relay::bench::registerBundleBenchmarks(files, quick);
  relay::bench::registerServiceBenchmarks(files, quick);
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
  if (!jsonFile.empty()) {
    std::ofstream json(jsonFile);
    reporter.writeJson(json, relay::bench::registeredOperations());
    // A stream that could not be opened stays failed through the writes, so one check here is
    // enough.
    if (!json) {
      std::cerr << "Could not write " << jsonFile << "\n";
      return 1;
    }
  }
  return reporter.errors() == 0 ? 0 : 1;
}

#include "support/measure.h"

#include <algorithm>

namespace relay::bench {

namespace {

std::vector<std::string>& operations() {
  static std::vector<std::string> names;
  return names;
}

void remember(const std::string& operation) {
  auto& names = operations();
  if (std::find(names.begin(), names.end(), operation) == names.end()) {
    names.push_back(operation);
  }
}

} // namespace

void registerPair(const std::string& operation, const Side& container, const Side& bare,
                  const std::vector<std::int64_t>& sizes, const Configure& configure) {
  remember(operation);
  for (const auto size : sizes) {
    for (const auto& [side, work] : {std::pair{"container", container}, std::pair{"bare", bare}}) {
      auto* benchmark = benchmark::RegisterBenchmark((operation + "/" + side).c_str(), work);
      benchmark->Arg(size)->UseManualTime()->Unit(benchmark::kMicrosecond);
      if (configure) {
        configure(*benchmark, size);
      }
    }
  }
}

void registerSingle(const std::string& operation, const Side& container,
                    const std::vector<std::int64_t>& args) {
  remember(operation);
  benchmark::RegisterBenchmark((operation + "/container").c_str(), container)
      ->Args(args)
      ->Unit(benchmark::kNanosecond);
}

const std::vector<std::string>& registeredOperations() {
  return operations();
}

} // namespace relay::bench

#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace relay::bench {

/// Times `work` alone as this iteration's time; the rest of the iteration (setting up and
/// tearing down) is not counted. Kept out of line so that a profiler can count the timed work
/// alone (callgrind's --toggle-collect='void relay::bench::timed*').
template <class Work> [[gnu::noinline]] void timed(benchmark::State& state, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  std::forward<Work>(work)();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.SetIterationTime(elapsed.count());
}

/// One side of a comparison. Its arguments are the sizes; it sets the counter "items" to the
/// number of items it handled per iteration.
using Side = std::function<void(benchmark::State&)>;
using Configure = std::function<void(benchmark::internal::Benchmark&, std::int64_t size)>;

/// Registers "<operation>/container" and "<operation>/bare" for each size, both timed by timed().
void registerPair(const std::string& operation, const Side& container, const Side& bare,
                  const std::vector<std::int64_t>& sizes, const Configure& configure = {});

/// Registers "<operation>/container" alone, with the arguments `args`, timed by the library's clock.
void registerSingle(const std::string& operation, const Side& container,
                    const std::vector<std::int64_t>& args);

/// The operations in the order they were registered.
const std::vector<std::string>& registeredOperations();

} // namespace relay::bench

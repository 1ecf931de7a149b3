#pragma once

#include "service_benchmarks.h"

#include <ostream>

namespace relay::bench {

/// Memory taken by holding services, measured in a fresh child process so that no memory freed
/// by an earlier measurement is reused.
struct HeldMemory {
  long services = 0;
  double residentBytes = -1; // growth of the resident set
  double peakBytes = -1;     // growth of the peak resident set
  double heapBytes = -1;     // growth of the allocated heap
};

/// Holding `services` services of the provider through the container's loadAllServices, and
/// with the bare calls (GetService for each, the result kept).
HeldMemory measureContainerMemory(const Provider& provider, long services);
HeldMemory measureBareMemory(const Provider& provider, long services);

void printMemory(std::ostream& out, const HeldMemory& container, const HeldMemory& bare);

} // namespace relay::bench

#pragma once

namespace test_interfaces {

/// Registered by a test as a host service that asks the container something. ac_reader calls it
/// during its start from a thread of its own and waits for that thread, as Declarative Services
/// activates a component on its own threads while the bundle's start waits.
class AcHostQuery {
public:
  virtual ~AcHostQuery() = default;
  virtual void ask() = 0;
};

} // namespace test_interfaces

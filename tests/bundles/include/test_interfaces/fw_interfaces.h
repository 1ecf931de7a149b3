#pragma once

#include <string>

namespace fw_test {

/// Offered by fw_provider and by the tests' own registrations.
struct IGreeter {
  virtual ~IGreeter() = default;
  virtual std::string greet() const = 0;
};

/// Offered beside IGreeter by fw_provider's first service.
struct ICounter {
  virtual ~ICounter() = default;
  virtual int count() const = 0;
};

/// Registered by fw_consumer: what it found of IGreeter when it started.
struct IConsumerReport {
  virtual ~IConsumerReport() = default;
  virtual std::string greeting() const = 0;
};

} // namespace fw_test

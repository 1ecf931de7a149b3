#pragma once

#include <string>

namespace example {

/// A named storage back end; ex_storage registers one per platform.
class IStorage {
public:
  virtual ~IStorage() = default;
  virtual std::string name() const = 0;
};

} // namespace example

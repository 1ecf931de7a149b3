#pragma once

#include "cppmicroservices/FrameworkConfig.h"

#include <memory>
#include <string>

namespace cppmicroservices {

/// A file that the bundle carries (a resource given to the bundle functions), found by its path
/// with Bundle::GetResource; read it with BundleResourceStream. A default-constructed or not found
/// resource is invalid.
class US_Framework_EXPORT BundleResource {
public:
  BundleResource();

  bool IsValid() const;
  explicit operator bool() const;
  bool operator==(const BundleResource& resource) const;
  bool operator!=(const BundleResource& resource) const;

  /// The last part of the path ("b.txt" for "a/b.txt").
  std::string GetName() const;
  /// The path within the bundle, beginning with '/'.
  std::string GetResourcePath() const;
  bool IsFile() const;
  /// The size in bytes, 0 for an invalid resource.
  int GetSize() const;

private:
  struct Data;
  explicit BundleResource(std::shared_ptr<const Data> data);
  std::shared_ptr<const Data> data_;

  friend class Bundle;
  friend class BundleResourceStream;
};

} // namespace cppmicroservices

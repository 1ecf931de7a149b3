#pragma once

#include "cppmicroservices/BundleResource.h"
#include "cppmicroservices/FrameworkConfig.h"

#include <istream>
#include <sstream>

namespace cppmicroservices {

namespace detail {
/// Holds the buffer, so that it is made before the stream that reads it.
struct ResourceBuffer {
  std::stringbuf buffer;
};
} // namespace detail

/// Reads a resource's bytes as a std::istream; an invalid resource reads as empty.
class US_Framework_EXPORT BundleResourceStream : private detail::ResourceBuffer, public std::istream {
public:
  explicit BundleResourceStream(const BundleResource& resource,
                                std::ios_base::openmode mode = std::ios_base::in);
  BundleResourceStream(const BundleResourceStream&) = delete;
  BundleResourceStream& operator=(const BundleResourceStream&) = delete;
};

} // namespace cppmicroservices

#pragma once

#ifndef US_BUNDLE_NAME
#error Missing US_BUNDLE_NAME preprocessor define
#endif

#include "cppmicroservices/GlobalConfig.h"

#include <memory>
#include <mutex>
#include <utility>

namespace cppmicroservices {

class BundleContextPrivate;

namespace detail {

/// Where a bundle keeps its own context for GetBundleContext(): the framework fills it when the
/// bundle starts; once the bundle stops the context is gone or no longer valid.
class BundleContextSlot {
public:
  void set(std::weak_ptr<BundleContextPrivate> context) {
    const std::lock_guard<std::mutex> lock(mutex_);
    context_ = std::move(context);
  }
  std::shared_ptr<BundleContextPrivate> get() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return context_.lock();
  }

private:
  mutable std::mutex mutex_;
  std::weak_ptr<BundleContextPrivate> context_;
};

} // namespace detail

} // namespace cppmicroservices

// The bundle's slot and the entry point the framework fills it through, named after
// US_BUNDLE_NAME. The build adds this to every bundle (see cmake/RelayBundle.cmake), as the
// installed framework's build functions do.
#define CPPMICROSERVICES_INITIALIZE_BUNDLE                                                                   \
  extern "C" US_ABI_LOCAL cppmicroservices::detail::BundleContextSlot* US_GET_CTX_FUNC(US_BUNDLE_NAME)() {   \
    static cppmicroservices::detail::BundleContextSlot slot;                                                 \
    return &slot;                                                                                            \
  }                                                                                                          \
  extern "C" US_ABI_EXPORT void US_SET_CTX_FUNC(US_BUNDLE_NAME)(                                             \
      const std::weak_ptr<cppmicroservices::BundleContextPrivate>* context) {                                \
    US_GET_CTX_FUNC(US_BUNDLE_NAME)                                                                          \
    ()->set(context ? *context : std::weak_ptr<cppmicroservices::BundleContextPrivate>());                   \
  }

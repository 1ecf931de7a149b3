#pragma once

#ifndef US_BUNDLE_NAME
#error Missing preprocessor define US_BUNDLE_NAME
#endif

#include "cppmicroservices/BundleContext.h"
#include "cppmicroservices/BundleInitialization.h"

#include <memory>

extern "C" US_ABI_LOCAL cppmicroservices::detail::BundleContextSlot* US_GET_CTX_FUNC(US_BUNDLE_NAME)();

namespace cppmicroservices {

namespace detail {
US_Framework_EXPORT BundleContext MakeBundleContext(const std::shared_ptr<BundleContextPrivate>& d);
} // namespace detail

/// The context of the bundle this code is part of, for code that was not handed one; an invalid
/// context while the bundle is not started.
static inline BundleContext GetBundleContext() {
  const auto context = US_GET_CTX_FUNC(US_BUNDLE_NAME)()->get();
  return context ? detail::MakeBundleContext(context) : BundleContext();
}

} // namespace cppmicroservices

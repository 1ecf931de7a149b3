#include "core/core_bundle_context.h"

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/Constants.h>

#include <stdexcept>

namespace cppmicroservices {

std::shared_ptr<CoreBundleContext> CoreBundleContext::create() {
  const auto core = std::make_shared<CoreBundleContext>(Key{});
  AnyMap headers(any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  headers[Constants::BUNDLE_SYMBOLICNAME] = Constants::SYSTEM_BUNDLE_SYMBOLICNAME;
  headers[Constants::BUNDLE_NAME] = std::string("System Bundle");
  headers[Constants::BUNDLE_VERSION] = std::string(US_FRAMEWORK_VERSION_STR);
  core->system_ = std::make_shared<BundlePrivate>(
      core, 0, Constants::SYSTEM_BUNDLE_LOCATION, Constants::SYSTEM_BUNDLE_SYMBOLICNAME,
      BundleVersion(US_FRAMEWORK_VERSION_MAJOR, US_FRAMEWORK_VERSION_MINOR, US_FRAMEWORK_VERSION_PATCH),
      std::move(headers), false);
  core->installed_.emplace(0, core->system_);
  core->byLocation_.emplace(core->system_->location, 0);
  return core;
}

CoreBundleContext::~CoreBundleContext() = default;

std::shared_ptr<BundlePrivate> CoreBundleContext::bundle(long id) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = installed_.find(id);
  return found != installed_.end() ? found->second : nullptr;
}

std::vector<std::shared_ptr<BundlePrivate>> CoreBundleContext::bundles() const {
  std::vector<std::shared_ptr<BundlePrivate>> result;
  const std::lock_guard<std::mutex> lock(mutex_);
  result.reserve(byLocation_.size());
  for (const auto& entry : byLocation_) {
    result.push_back(installed_.at(entry.second));
  }
  return result;
}

std::vector<std::shared_ptr<BundlePrivate>> CoreBundleContext::bundles(const std::string& location) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = byLocation_.find(location);
  if (found == byLocation_.end()) {
    return {};
  }
  return {installed_.at(found->second)};
}

std::shared_ptr<BundleContextPrivate> CoreBundleContext::contextOf(const BundlePrivate& bundle) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return bundle.context && bundle.context->valid ? bundle.context : nullptr;
}

void CoreBundleContext::deactivate(BundlePrivate& bundle) {
  // As in the installed framework, the bundle's listeners go before its services, so it does not
  // hear of their withdrawal.
  if (bundle.context) {
    listeners.removeAll(bundle.context);
  }
  if (bundle.activator) {
    auto* const activator = bundle.activator;
    bundle.activator = nullptr;
    try {
      bundle.destroyActivator(activator);
    } catch (...) {
      // The bundle is being stopped all the same.
    }
  }
  services.unregisterAll(bundle.id);
  services.releaseAll(bundle.id);
  if (const auto context = bundle.context) {
    context->valid = false;
  }
}

} // namespace cppmicroservices

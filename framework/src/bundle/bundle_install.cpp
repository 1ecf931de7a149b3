/*
 * Installs the bundle at a location, or returns the one already installed from there. Headers come
 * from the caller's manifest or, if that is empty, from the one embedded in the file; they supply
 * the name, version and activator flag. That reading is done without holding the mutex. Then,
 * under it, the code looks for duplicates again, gives out an id and fills three lookup maps, and
 * after unlocking it tells the listeners.
 */
#include "bundle/embedded_manifest.h"
#include "core/core_bundle_context.h"
#include "manifest/manifest_parser.h"

#include <cppmicroservices/BundleEvent.h>
#include <cppmicroservices/Constants.h>

#include <filesystem>
#include <stdexcept>

namespace cppmicroservices {

namespace {

AnyMap readHeaders(const std::string& location, const detail::EmbeddedBundle& embedded) {
  try {
    return detail::parseManifest(embedded.manifest);
  } catch (const std::exception& e) {
    throw std::runtime_error("The manifest of the bundle at " + location + " is invalid: " + e.what());
  }
}

const Any* header(const AnyMap& headers, const std::string& key) {
  const auto found = headers.find(key);
  // Points into the map, so the result must not be used once headers has been moved into the
  // bundle.
  return found != headers.end() ? &found->second : nullptr;
}

} // namespace

std::shared_ptr<BundlePrivate> CoreBundleContext::install(const std::string& location,
                                                          const AnyMap& manifest) {
  if (const auto existing = bundles(location); !existing.empty()) {
    return existing.front();
  }
  std::error_code error;
  // With an error code this overload does not throw; a path that cannot be examined counts as
  // missing.
  if (!std::filesystem::exists(location, error)) {
    throw std::runtime_error(location + " does not exist");
  }
  const auto embedded = detail::readEmbeddedBundle(location);
  if (!embedded && manifest.empty()) {
    throw std::runtime_error("Could not init zip archive for bundle at " + location);
  }
  AnyMap headers = manifest.empty() ? readHeaders(location, *embedded) : manifest;

  const Any* name = header(headers, Constants::BUNDLE_SYMBOLICNAME);
  if (!name || name->Type() != typeid(std::string) || any_cast<std::string>(*name).empty()) {
    throw std::runtime_error("The manifest of the bundle at " + location + " has no " +
                             Constants::BUNDLE_SYMBOLICNAME);
  }
  // Like the installed framework, which names a bundle after its resource directory, the name
  // the library was built with wins over the manifest's; the manifest's only has to be there.
  const auto symbolicName =
      embedded && embedded->name && !embedded->name->empty() ? *embedded->name : any_cast<std::string>(*name);
  const auto version = [&headers, &location] {
    const Any* text = header(headers, Constants::BUNDLE_VERSION);
    if (!text) {
      return BundleVersion::EmptyVersion();
    }
    const auto invalid = [&location](const std::string& reason) {
      return std::runtime_error("The manifest of the bundle at " + location + " has an invalid " +
                                Constants::BUNDLE_VERSION + ": " + reason);
    };
    // The text of any kind of value is read first, so an array or object whose text is not a
    // version is refused for that rather than for its kind.
    try {
      BundleVersion parsed(text->ToString());
      if (text->Type() != typeid(std::string)) {
        throw invalid("it must be a string");
      }
      return parsed;
    } catch (const std::logic_error& e) {
      // Catches the std::invalid_argument of a failed parse, as for "1.a", to add the location.
      // The wrong-kind error thrown above is a std::runtime_error, so it passes this handler
      // unchanged.
      throw invalid(e.what());
    }
  }();
  const Any* activator = header(headers, Constants::BUNDLE_ACTIVATOR);
  // A value of another type, such as the string "true", counts as no activator.
  const bool hasActivator = activator && activator->Type() == typeid(bool) && any_cast<bool>(*activator);

  std::unique_lock<std::mutex> lock(mutex_);
  // Another thread may have installed this location since the first look. This has to precede the
  // name check, where the same file would normally be reported as a conflict with itself.
  if (const auto found = byLocation_.find(location); found != byLocation_.end()) {
    return installed_.at(found->second);
  }
  // The version text is normalized, so "1.2" and "1.2.0" make the same key and collide.
  const auto key = std::make_pair(symbolicName, version.ToString());
  if (const auto found = byNameAndVersion_.find(key); found != byNameAndVersion_.end()) {
    throw std::runtime_error("Cannot install the bundle at " + location + ": " + symbolicName + " " +
                             key.second + " is already installed from " +
                             installed_.at(found->second)->location);
  }
  // Taken after the checks, so a refused install uses up no id.
  const long id = nextBundleId_++;
  auto bundle = std::make_shared<BundlePrivate>(weak_from_this(), id, location, symbolicName, version,
                                                std::move(headers), hasActivator);
  // The three maps must agree; uninstall removes the bundle from all of them.
  installed_.emplace(id, bundle);
  byLocation_.emplace(location, id);
  byNameAndVersion_.emplace(key, id);
  // A listener may install another bundle, which would block on this non-recursive mutex if it
  // were still held.
  lock.unlock();
  listeners.bundleChanged(BundleEvent(BundleEvent::BUNDLE_INSTALLED, MakeBundle(bundle)));
  return bundle;
}

} // namespace cppmicroservices

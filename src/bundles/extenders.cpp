#include "bundles/extenders.h"

#include <relay/us_container/manifest.h>

#include <bedrock/install.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <utility>

namespace relay::us_container::detail {

namespace {

/// In the order they start.
constexpr std::array<std::string_view, 2> extenderNames{"configuration_admin", "declarative_services"};

std::size_t rankOf(const std::string& symbolicName) {
  return static_cast<std::size_t>(std::find(extenderNames.begin(), extenderNames.end(), symbolicName) -
                                  extenderNames.begin());
}

} // namespace

bool isExtenderName(const std::string& symbolicName) {
  return rankOf(symbolicName) < extenderNames.size();
}

bool isExtender(const cppmicroservices::Bundle& bundle) {
  return bundle && isExtenderName(bundle.GetSymbolicName());
}

void extenderFilesFirst(const std::filesystem::path& directory, std::vector<std::string>::iterator first,
                        std::vector<std::string>::iterator last) {
  // One file has no order to keep: its packaging is not read.
  if (last - first < 2) {
    return;
  }
  std::vector<std::pair<std::size_t, std::string>> ranked;
  for (auto name = first; name != last; ++name) {
    std::size_t rank = extenderNames.size();
    try {
      if (const auto packaged =
              bedrock::cppmicroservices::packaged_bundle_name((directory / *name).u8string())) {
        rank = rankOf(*packaged);
      }
    } catch (const std::exception&) {
      // Unreadable: its deploy reports why.
    }
    ranked.emplace_back(rank, std::move(*name));
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  for (auto& entry : ranked) {
    *first++ = std::move(entry.second);
  }
}

void extendersFirst(std::vector<cppmicroservices::Bundle>& bundles) {
  // Each name read once; most directories hold no extender, and then nothing moves.
  std::vector<std::pair<std::size_t, cppmicroservices::Bundle>> ranked;
  ranked.reserve(bundles.size());
  bool anyExtender = false;
  for (auto& bundle : bundles) {
    const std::size_t rank = rankOf(bundle.GetSymbolicName());
    anyExtender = anyExtender || rank < extenderNames.size();
    ranked.emplace_back(rank, std::move(bundle));
  }
  if (anyExtender) {
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
  }
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    bundles[i] = std::move(ranked[i].second);
  }
}

std::string recordName(const cppmicroservices::Bundle& bundle) {
  if (isExtender(bundle)) {
    if (auto name = manifest::componentName(bundle.GetHeaders())) {
      return *name;
    }
    return bundle.GetSymbolicName();
  }
  return manifest::requireComponentName(bundle);
}

} // namespace relay::us_container::detail

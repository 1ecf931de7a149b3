#pragma once

#include <set>
#include <string>
#include <vector>

namespace relay::us_container::detail {

/// The names that one unloadAllServices call has yet to unload, the greatest first. While only
/// the call's own unloads change the container's names, those left are exactly the names in the
/// set, so none is copied; before anything else changes the set, copyPendingNames copies them
/// into `names`, ascending, so that the next to unload is the last.
struct PendingUnload {
  std::vector<std::string> names;
  bool copied = false;
  PendingUnload* next = nullptr;
};

/// Gives each pending unload of the list from `first`, but `except`, that has no copy yet its
/// copy of `names`. Called under the container's lock before anything changes `names`. Inline, as
/// the accessor that calls it is used beside the library too.
inline void copyPendingNames(PendingUnload* first, const std::set<std::string>& names,
                             const PendingUnload* except) {
  for (PendingUnload* pending = first; pending != nullptr; pending = pending->next) {
    if (pending != except && !pending->copied) {
      // Marked only once the copy is whole, so that a failed copy leaves the set unchanged too.
      pending->names.assign(names.begin(), names.end());
      pending->copied = true;
    }
  }
}

} // namespace relay::us_container::detail

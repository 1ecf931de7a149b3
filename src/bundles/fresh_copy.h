#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Bundle.h>

#include <filesystem>
#include <string>
#include <vector>

namespace relay::us_container::detail {

/// Every name the container recorded the bundle at `location` under.
std::vector<std::string> namesRecordedAt(const MicroServicesContainer& container,
                                         const std::string& location);

/// Installs the private copy `copy` that the installer made (bedrock::cppmicroservices::fresh_copy):
/// its file, folders and digests were checked when it was made, and only we can write it.
std::vector<cppmicroservices::Bundle> installCheckedCopy(const std::filesystem::path& copy);

/// Whether `bundle` is a Declarative Services bundle: its manifest has an "scr" section.
bool isComponentBundle(const cppmicroservices::Bundle& bundle);

/// Whether starting `bundle` must install it afresh first: a component bundle the container
/// started and stopped before (RESOLVED), which no watcher follows. The service component runtime
/// loads a bundle's library once per location and keeps the bundle context it set then; started
/// again at the same location, its components find that context gone and a later activation
/// reads freed memory.
bool needsFreshLocation(MicroServicesContainer& container, const cppmicroservices::Bundle& bundle);

/// Replaces the stopped `bundle` by the same file (the one copied, for a bundle that runs from a
/// private copy) installed from a new private copy (see bedrock::cppmicroservices::fresh_copy), and moves
/// every record of its location to the copy's. When no copy can be installed, the failure is
/// logged at error and the file is installed at its old location again. Expects the serial path
/// held; what the framework throws for the old location passes on.
void reinstallFresh(MicroServicesContainer& container, cppmicroservices::Bundle& bundle);

} // namespace relay::us_container::detail

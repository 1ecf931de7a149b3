#pragma once

#include <cppmicroservices/Bundle.h>

#include <filesystem>
#include <string>
#include <vector>

namespace relay::us_container::detail {

/// Extenders are the bundles that run other bundles' code on their behalf: the service component
/// runtime (Declarative Services) and ConfigurationAdmin. Their manifests carry nothing but the
/// framework's own keys, so they are known by their symbolic names, "configuration_admin" and
/// "declarative_services", which the installed framework's bundles and the in-tree
/// ConfigurationAdmin carry. They are started before the bundles they serve, ConfigurationAdmin
/// first, so that a component finds its configuration when it first activates.
bool isExtenderName(const std::string& symbolicName);
bool isExtender(const cppmicroservices::Bundle& bundle);

/// Puts the names of the files in `directory` that carry extenders (by the name their packaging
/// carries, read without installing them) first, in the order above, the others after them as they
/// were. A file that cannot be read counts as no extender.
void extenderFilesFirst(const std::filesystem::path& directory, std::vector<std::string>::iterator first,
                        std::vector<std::string>::iterator last);

/// Puts the extenders of `bundles` first, in the order above, the others after them as they were.
void extendersFirst(std::vector<cppmicroservices::Bundle>& bundles);

/// The name the all and filtered starts (and the watcher) record `bundle` under: its component
/// name, or, for an extender without one, its symbolic name. Throws what
/// manifest::requireComponentName throws for any other bundle without a component name.
std::string recordName(const cppmicroservices::Bundle& bundle);

} // namespace relay::us_container::detail

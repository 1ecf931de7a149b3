#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bedrock::cppmicroservices::detail {

/// The bundle name that the packaging of `file` carries, read without installing or loading it:
/// the in-tree packaging's NAME block, or the folder of "manifest.json" in CppMicroServices' zip
/// archive (appended or in its `.us_resources` section), which both frameworks' bundle functions
/// name after the bundle. Nothing for a file without either, or one whose packaging is damaged.
/// Throws std::system_error when the file cannot be read.
std::optional<std::string> packaged_bundle_name(const std::filesystem::path& file);

} // namespace bedrock::cppmicroservices::detail

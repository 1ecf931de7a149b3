#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>

namespace cppmicroservices::detail {

/// Where a section's bytes lie in an ELF file.
struct ElfSection {
  std::uint64_t offset;
  std::uint64_t size;
};

/// The section called `name` of the ELF file read by `in` (of `fileSize` bytes), or nothing when
/// the file is no ELF file, has no such section, or its tables lie outside the file.
std::optional<ElfSection> findElfSection(std::istream& in, std::uint64_t fileSize, std::string_view name);

} // namespace cppmicroservices::detail

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bedrock::cppmicroservices::detail {

/// Where a section's bytes lie in an ELF file.
struct elf_section {
  std::uint64_t offset;
  std::uint64_t size;
};

/// The `size` bytes at `offset` of the file open as `file` (of `file_size` bytes), or nothing when
/// they lie outside it or cannot be read. The descriptor's offset is left alone.
std::optional<std::string> read_bytes(int file, std::uint64_t file_size, std::uint64_t offset,
                                      std::uint64_t size);

/// The section called `name` of the ELF file open as `file` (of `file_size` bytes), or nothing when
/// the file is no ELF file, has no such section, or its tables lie outside the file.
std::optional<elf_section> find_elf_section(int file, std::uint64_t file_size, std::string_view name);

} // namespace bedrock::cppmicroservices::detail

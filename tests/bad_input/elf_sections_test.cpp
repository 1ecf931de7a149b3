#include "bad_input_fixture.h"

#include <bedrock/install.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace relay::test {
namespace {

// A built bundle's bytes with `size` bytes at `offset` set to `value` (little-endian, as the
// platforms these run on write ELF), or cut at `length`.
struct Damage {
  const char* label;
  std::size_t offset;
  std::size_t size;
  std::uint64_t value;
  std::optional<std::size_t> length;
};

std::string damaged(const Damage& damage) {
  std::ifstream in(builtBundle("bi_name_number"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (damage.length) {
    bytes.resize(*damage.length);
  }
  for (std::size_t i = 0; i < damage.size; ++i) {
    bytes[damage.offset + i] = static_cast<char>(damage.value >> (8U * i) & 0xFFU);
  }
  return bytes;
}

// A bundle whose section table is damaged carries no manifest that can be found: the installer
// says it is a library without one, and installing it fails, without reading past the file.
TEST_F(BadInputTest, ABundleWithADamagedSectionTableIsALibraryWithoutAManifest) {
  const std::vector<Damage> damages{
      {"cut short", 0, 0, 0, 4096},
      {"table past the end", 40, 8, 0xFFFFFFFFFFFFFF00U, std::nullopt},
      {"names table index past the entries", 62, 2, 0xFFFF, std::nullopt},
      {"entries too small", 58, 2, 1, std::nullopt},
      {"no entries", 60, 2, 0, std::nullopt},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.label);
    const auto file = dir.addFile(
        std::string("libbi_damaged_") + std::to_string(&damage - damages.data()) + ".so", damaged(damage));
    EXPECT_EQ(bedrock::cppmicroservices::reason_not_a_bundle(file),
              std::optional<std::string>("a shared library without a bundle manifest"));
#if !RELAY_BAD_INPUT_SYSTEM_FRAMEWORK
    EXPECT_THROW(context.InstallBundles(file), std::runtime_error);
#endif
  }
  EXPECT_EQ(bedrock::cppmicroservices::reason_not_a_bundle(builtBundle("bi_name_number").string()),
            std::nullopt);
}

} // namespace
} // namespace relay::test

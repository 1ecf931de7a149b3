#include "bundles/bundle_path.h"

#include <kit/filesystem.h>
#include <kit/i18n.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace relay::us_container::detail {

namespace {

namespace fs = std::filesystem;
using kit::i18n::ustring;

bool isSeparator(char16_t c, bool backslashSeparators) {
  return c == u'/' || (backslashSeparators && c == u'\\');
}

bool hasDrive(const ustring& text, bool backslashSeparators) {
  if (!backslashSeparators || text.size() < 2 || text[1] != u':') {
    return false;
  }
  const char16_t letter = text[0];
  return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

// Absolute as the path join sees it: such a component replaces the directory.
bool isAbsolute(const ustring& text, bool backslashSeparators) {
  return (!text.empty() && isSeparator(text.front(), backslashSeparators)) ||
         hasDrive(text, backslashSeparators);
}

bool hasParentComponent(const ustring& text, bool backslashSeparators) {
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = begin;
    while (end < text.size() && !isSeparator(text[end], backslashSeparators)) {
      ++end;
    }
    if (text.compare(begin, end - begin, u"..") == 0) {
      return true;
    }
    begin = end + 1;
  }
  return false;
}

// The path with every link resolved, as far as it exists; relative paths are taken from the
// working directory, as the installer takes them.
fs::path resolved(const std::string& utf8) {
  return fs::weakly_canonical(fs::absolute(fs::u8path(utf8)));
}

bool isWithin(const fs::path& inner, const fs::path& outer) {
  auto part = inner.begin();
  for (const auto& component : outer) {
    if (component.empty()) {
      continue; // the empty last element of a path with a trailing separator
    }
    if (part == inner.end() || *part != component) {
      return false;
    }
    ++part;
  }
  return true;
}

// A link placed directly in the directory makes its target a bundle of the directory: the
// installer records such a bundle under the target's canonical path.
bool isLinkedFromDirectory(const fs::path& file, const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator entry(directory, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    std::error_code ignored;
    if (entry->is_symlink(ignored) && fs::equivalent(entry->path(), file, ignored)) {
      return true;
    }
  }
  return false;
}

} // namespace

BundlePath bundleInDirectory(const BundlePath& directory, const std::string& name) {
  const ustring component = kit::i18n::to_ustring(name);
  if (component.empty()) {
    return directory;
  }
  const bool backslashSeparators = directory.backslash_separators();
  if (hasParentComponent(component, backslashSeparators)) {
    throw std::invalid_argument("bundle name \"" + name + "\" has a \"..\" component");
  }
  if (isAbsolute(component, backslashSeparators)) {
    const fs::path bundle = resolved(name);
    const fs::path bundles = resolved(directory.string());
    if (!isWithin(bundle, bundles) && !isLinkedFromDirectory(bundle, bundles)) {
      throw std::invalid_argument("bundle name \"" + name + "\" leads outside the bundle directory");
    }
    return BundlePath(component, directory.flags());
  }
  BundlePath joined(directory);
  kit::filesystem::detail::concatenate_pathname(joined.text(), component, backslashSeparators);
  return joined;
}

} // namespace relay::us_container::detail

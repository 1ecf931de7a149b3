#include "bundles/bundle_path.h"

#include <kit/filesystem.h>
#include <kit/i18n.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace relay::us_container::detail {

namespace {

using kit::i18n::ustring;

/// A path taken apart lexically: its root (empty when relative, else a drive and/or the leading
/// separators as written) and its components, with "." dropped and ".." folded into the
/// component before it.
struct NormalPath {
  ustring root;
  std::vector<ustring> components;
};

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

NormalPath normalize(const ustring& text, bool backslashSeparators) {
  NormalPath path;
  std::size_t position = 0;
  if (hasDrive(text, backslashSeparators)) {
    path.root = text.substr(0, 2);
    position = 2;
  }
  while (position < text.size() && isSeparator(text[position], backslashSeparators)) {
    path.root.push_back(text[position++]);
  }
  const bool rooted = !path.root.empty();
  while (position < text.size()) {
    while (position < text.size() && isSeparator(text[position], backslashSeparators)) {
      ++position;
    }
    const std::size_t begin = position;
    while (position < text.size() && !isSeparator(text[position], backslashSeparators)) {
      ++position;
    }
    const ustring component = text.substr(begin, position - begin);
    if (component.empty() || component == u".") {
      continue;
    }
    if (component == u"..") {
      if (!path.components.empty() && path.components.back() != u"..") {
        path.components.pop_back();
      } else if (!rooted) {
        path.components.push_back(component);
      }
      continue;
    }
    path.components.push_back(component);
  }
  return path;
}

/// Whether `inner` is `outer` or lies below it; after normalization a ".." can only lead, so one
/// left beyond `outer`'s components climbs out of it.
bool liesWithin(const NormalPath& inner, const NormalPath& outer) {
  if (inner.root != outer.root || inner.components.size() < outer.components.size()) {
    return false;
  }
  const auto rest = std::mismatch(outer.components.begin(), outer.components.end(), inner.components.begin());
  if (rest.first != outer.components.end()) {
    return false;
  }
  return std::find(rest.second, inner.components.end(), u"..") == inner.components.end();
}

ustring render(const NormalPath& path, bool backslashSeparators) {
  ustring text = path.root;
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    if (i > 0) {
      text.push_back(backslashSeparators ? u'\\' : u'/');
    }
    text += path.components[i];
  }
  return text.empty() ? ustring(u".") : text;
}

} // namespace

BundlePath bundleInDirectory(const BundlePath& directory, const std::string& name) {
  BundlePath joined(directory);
  const ustring component = kit::i18n::to_ustring(name);
  if (component.empty()) {
    return joined;
  }
  const bool backslashSeparators = joined.backslashSeparators();
  kit::filesystem::detail::concatenate_pathname(joined.text(), component, backslashSeparators);
  const NormalPath bundle = normalize(joined.text(), backslashSeparators);
  if (!liesWithin(bundle, normalize(directory.text(), backslashSeparators))) {
    throw std::invalid_argument("bundle name \"" + name + "\" leads outside the bundle directory");
  }
  // The installer gets the text that was checked: resolved by the file system instead, a ".."
  // after a linked subdirectory could still lead elsewhere.
  return BundlePath(render(bundle, backslashSeparators), joined.flags());
}

} // namespace relay::us_container::detail

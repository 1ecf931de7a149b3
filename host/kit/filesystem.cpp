/*
 * Joins UTF-16 path text by its characters alone, without asking the file system:
 * `concatenate_pathname` either replaces the text or appends to it, and one flag, handed down to
 * the helpers, selects the separator style.
 */
#include <kit/filesystem.h>

namespace kit::filesystem::detail {

namespace {

bool is_separator(char16_t c, bool backslash_separators) {
  return c == u'/' || (backslash_separators && c == u'\\');
}

// "C:" and "C:x" both count, "1:" does not; the size test comes first so that text[1] exists.
bool is_drive_form(const kit::i18n::ustring& text) {
  if (text.size() < 2 || text[1] != u':') {
    return false;
  }
  const char16_t letter = text[0];
  return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

/// A component that stands on its own: rooted by a separator or, with backslash separators,
/// by a drive ("C:").
bool is_absolute(const kit::i18n::ustring& component, bool backslash_separators) {
  if (component.empty()) {
    return false;
  }
  return is_separator(component.front(), backslash_separators) ||
         (backslash_separators && is_drive_form(component));
}

} // namespace

kit::i18n::ustring& concatenate_pathname(kit::i18n::ustring& path_text, const kit::i18n::ustring& component,
                                         bool backslash_separators) {
  if (component.empty()) {
    return path_text;
  }
  if (path_text.empty() || is_absolute(component, backslash_separators)) {
    path_text = component;
    return path_text;
  }
  // The branch above took the empty text, so back() is valid here. With backslash separators a
  // trailing '/' counts too: "C:/" and "x" give "C:/x".
  if (!is_separator(path_text.back(), backslash_separators)) {
    path_text.push_back(backslash_separators ? u'\\' : u'/');
  }
  path_text += component;
  return path_text;
}

} // namespace kit::filesystem::detail

#include <kit/filesystem.h>

namespace kit::filesystem::detail {

namespace {

bool isSeparator(char16_t c, bool backslashSeparators) {
  return c == u'/' || (backslashSeparators && c == u'\\');
}

bool isDriveForm(const kit::i18n::ustring& text) {
  if (text.size() < 2 || text[1] != u':') {
    return false;
  }
  const char16_t letter = text[0];
  return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

/// A component that stands on its own: rooted by a separator or, with backslash separators,
/// by a drive ("C:").
bool isAbsolute(const kit::i18n::ustring& component, bool backslashSeparators) {
  if (component.empty()) {
    return false;
  }
  return isSeparator(component.front(), backslashSeparators) ||
         (backslashSeparators && isDriveForm(component));
}

} // namespace

kit::i18n::ustring& concatenate_pathname(kit::i18n::ustring& pathText, const kit::i18n::ustring& component,
                                         bool backslashSeparators) {
  if (component.empty()) {
    return pathText;
  }
  if (pathText.empty() || isAbsolute(component, backslashSeparators)) {
    pathText = component;
    return pathText;
  }
  if (!isSeparator(pathText.back(), backslashSeparators)) {
    pathText.push_back(backslashSeparators ? u'\\' : u'/');
  }
  pathText += component;
  return pathText;
}

} // namespace kit::filesystem::detail

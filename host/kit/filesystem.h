#pragma once

#include <relay/host_export.h>

#include <kit/i18n.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace kit::filesystem {

namespace detail {

/// Character types of a path: the type it is spelled in and the code unit of its stored text.
template <class CharT, class StorageT> struct path_traits {
  using value_type = CharT;
  using storage_type = StorageT;
  using string_type = std::basic_string<StorageT>;
};

/// Appends `component` to `pathText` as a further path component and returns `pathText`.
/// One separator stands between them ('\\' when `backslashSeparators`, else '/'), none added when
/// the text already ends with one. An absolute component replaces the text, as std::filesystem
/// joins do: one that begins with '/', or with backslash separators also '\\' or a drive ("C:").
/// An empty text becomes the component; an empty component leaves the text as it is.
RELAY_HOST_EXPORT kit::i18n::ustring& concatenate_pathname(kit::i18n::ustring& path_text,
                                                           const kit::i18n::ustring& component,
                                                           bool backslash_separators);

} // namespace detail

/// A path as UTF-16 text and a one-byte flag; the flag set means the text uses '\\' separators.
template <class CharT, class Traits> class basic_path {
public:
  using string_type = typename Traits::string_type;

  basic_path() = default;
  explicit basic_path(string_type text, std::uint8_t flags = 0) : m_text(std::move(text)), m_flags(flags) {}
  /// From UTF-8 text; throws as kit::i18n::to_ustring does.
  explicit basic_path(const std::string& utf8, std::uint8_t flags = 0)
      : m_text(kit::i18n::to_ustring(utf8)), m_flags(flags) {}
  explicit basic_path(const char* utf8, std::uint8_t flags = 0) : basic_path(std::string(utf8), flags) {}
  /// From a standard path, implicitly, so that a host passes one where a path is taken; its
  /// separators are the platform's preferred ones. Throws as kit::i18n::to_ustring does.
  basic_path(const std::filesystem::path& native) // NOLINT(google-explicit-constructor)
      : m_text(kit::i18n::to_ustring(native.u8string())),
        m_flags(static_cast<std::uint8_t>(std::filesystem::path::preferred_separator == '\\' ? 1 : 0)) {}

  const string_type& text() const noexcept { return m_text; }
  string_type& text() noexcept { return m_text; }
  std::uint8_t flags() const noexcept { return m_flags; }
  bool backslash_separators() const noexcept { return (m_flags & 1U) != 0; }

  /// The text as UTF-8, as the bundle installer needs it.
  std::string string() const { return kit::i18n::to_utf8(m_text); }

  /// The same path as a standard path, from its UTF-8 text.
  std::filesystem::path std_path() const { return std::filesystem::u8path(string()); }

  friend bool operator==(const basic_path& a, const basic_path& b) {
    return a.m_text == b.m_text && a.m_flags == b.m_flags;
  }
  friend bool operator!=(const basic_path& a, const basic_path& b) { return !(a == b); }

private:
  string_type m_text;
  std::uint8_t m_flags = 0;
};

using path = basic_path<wchar_t, detail::path_traits<wchar_t, char16_t>>;

} // namespace kit::filesystem

#pragma once

#include "text/json_output.h"

#include <relay/us_container/output_text.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace relay::us_container::detail {

/// A RapidJSON output stream that appends to a string, writing into its buffer directly (a
/// character at a time through push_back is most of a writer's cost). The string holds the
/// written text once finish() is called, or the stream is destroyed.
class StringOutput {
public:
  using Ch = char;

  explicit StringOutput(std::string& text) : m_text(&text), m_at(text.size()), m_end(text.size()) {}
  ~StringOutput() { finish(); }
  StringOutput(const StringOutput&) = delete;
  StringOutput& operator=(const StringOutput&) = delete;

  /// Room for `count` more characters at least, so that the string grows once for a large text.
  void reserve(std::size_t count) {
    if (m_end - m_at < count) {
      grow(count);
    }
  }

  // NOLINTNEXTLINE(readability-identifier-naming): RapidJSON's own names for a stream
  void Put(char c) {
    if (m_at == m_end) {
      grow(1);
    }
    m_buffer[m_at++] = c;
  }
  /// A character written where reserve() made room.
  void putReserved(char c) { m_buffer[m_at++] = c; }
  void append(const char* text, std::size_t size) {
    reserve(size);
    std::memcpy(m_buffer + m_at, text, size);
    m_at += size;
  }
  // NOLINTNEXTLINE(readability-identifier-naming): RapidJSON's own names for a stream
  void Flush() {}

  /// The characters written so far.
  std::size_t written() const { return m_at; }

  /// Cuts the string to the written text.
  void finish() {
    m_text->resize(m_at);
    m_end = m_at;
  }

private:
  void grow(std::size_t count) {
    const std::size_t wanted = std::max({m_at + count, m_end * 2, std::size_t{256}});
    m_text->resize(std::max(wanted, m_text->capacity()));
    m_buffer = m_text->data();
    m_end = m_text->size();
  }

  std::string* m_text;
  char* m_buffer = m_text->data();
  std::size_t m_at;
  std::size_t m_end;
};

// Found by RapidJSON's writers through the stream's namespace, in place of their character-wise
// defaults.
// NOLINTNEXTLINE(readability-identifier-naming): RapidJSON's own names
inline void PutReserve(StringOutput& output, std::size_t count) {
  output.reserve(count);
}
// NOLINTNEXTLINE(readability-identifier-naming): RapidJSON's own names
inline void PutUnsafe(StringOutput& output, char c) {
  output.putReserved(c);
}

/// Whether RapidJSON's writer writes every character of `text` as it is (none is a control
/// character, a quote or a backslash), tested eight at a time.
inline bool needsNoEscape(const char* text, std::size_t size) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const auto hasZero = [](std::uint64_t word) { return ((word - ones) & ~word & highs) != 0; };
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + at, sizeof word);
    // A byte below 0x20 (its high bit clear) is one whose value minus 0x20 borrows.
    const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
    if (control || hasZero(word ^ (ones * '"')) || hasZero(word ^ (ones * '\\'))) {
      return false;
    }
  }
  for (; at < size; ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == '"' || c == '\\') {
      return false;
    }
  }
  return true;
}

/// RapidJSON's compact writer, which copies a string that needs no escape whole rather than a
/// character at a time; the text is the same.
class CompactWriter : public rapidjson::Writer<StringOutput> {
public:
  using Base = rapidjson::Writer<StringOutput>;
  using Base::Base;

  // NOLINTBEGIN(readability-identifier-naming): RapidJSON's own names
  bool String(const Ch* text, rapidjson::SizeType size, bool copy = false) {
    if (!needsNoEscape(text, size)) {
      return Base::String(text, size, copy);
    }
    Prefix(rapidjson::kStringType);
    os_->reserve(size + 2);
    os_->putReserved('"');
    os_->append(text, size);
    os_->putReserved('"');
    return EndValue(true);
  }
  bool String(const Ch* text) { return String(text, rapidjson::internal::StrLen(text)); }
  bool Key(const Ch* text, rapidjson::SizeType size, bool copy = false) { return String(text, size, copy); }
  bool Key(const Ch* text) { return Key(text, rapidjson::internal::StrLen(text)); }
  // NOLINTEND(readability-identifier-naming)
};

using IndentedWriter = rapidjson::PrettyWriter<StringOutput>;

/// Whether the text is well-formed UTF-8, decoded from its first byte that is not ASCII.
bool isUtf8From(std::string_view text) noexcept;

/// Whether the text is well-formed UTF-8; plain ASCII is told apart without decoding.
inline bool isUtf8Text(std::string_view text) noexcept {
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) {
      return isUtf8From(text.substr(at));
    }
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) {
      return isUtf8From(text.substr(at));
    }
  }
  return true;
}

/// The JSON string literal of a text that is not UTF-8, with replacement characters, as
/// jsonOutputText writes it.
std::string replacedStringLiteral(std::string_view text);

/// A double's JSON text as jsonOutputText writes it ("null" for a value JSON cannot hold).
std::string doubleText(double value);

/// The text that `write(writer)` (or `write(writer, output)`, to make room as it goes) writes,
/// `indent` as jsonOutputText takes it; `expected` is room made before writing.
template <class Write> std::string writtenJson(int indent, Write&& write, std::size_t expected = 0) {
  std::string text;
  StringOutput output(text);
  output.reserve(expected);
  const auto call = [&](auto& writer) {
    if constexpr (std::is_invocable_v<Write, decltype(writer), StringOutput&>) {
      write(writer, output);
    } else {
      write(writer);
    }
  };
  if (indent < 0) {
    CompactWriter writer(output);
    call(writer);
  } else {
    IndentedWriter writer(output);
    writer.SetIndent(' ', static_cast<unsigned>(indent));
    call(writer);
  }
  output.finish();
  return text;
}

template <class Writer> void writeString(Writer& writer, std::string_view text) {
  if (isUtf8Text(text)) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  } else {
    const std::string literal = replacedStringLiteral(text);
    writer.RawValue(literal.data(), literal.size(), rapidjson::kStringType);
  }
}

template <class Writer> void writeKey(Writer& writer, std::string_view key) {
  writeString(writer, key);
}

template <class Writer> void writeDouble(Writer& writer, double value) {
  const std::string text = doubleText(value);
  writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

/// The member "key" + "Bytes" with the percent-encoded bytes of `text`.
template <class Writer> void writeBytesMember(Writer& writer, std::string_view key, std::string_view text) {
  writeKey(writer, std::string(key) + "Bytes");
  const std::string bytes = percentEncoded(text);
  writer.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
}

/// A string member, with its exact bytes beside it when it is not UTF-8. The caller writes the
/// members in key order and knows that no other member's key falls between `key` and its "Bytes".
template <class Writer> void writeStringMember(Writer& writer, std::string_view key, std::string_view text) {
  writeKey(writer, key);
  if (isUtf8Text(text)) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return;
  }
  const std::string literal = replacedStringLiteral(text);
  writer.RawValue(literal.data(), literal.size(), rapidjson::kStringType);
  writeBytesMember(writer, key, text);
}

/// An array member of strings, with the "Bytes" array beside it when a string is not UTF-8.
template <class Writer>
void writeStringsMember(Writer& writer, std::string_view key, const std::vector<std::string>& texts) {
  writeKey(writer, key);
  writer.StartArray();
  bool allUtf8 = true;
  for (const auto& text : texts) {
    const bool utf8 = isUtf8Text(text);
    allUtf8 = allUtf8 && utf8;
    writeString(writer, text);
  }
  writer.EndArray();
  if (allUtf8) {
    return;
  }
  writeKey(writer, std::string(key) + "Bytes");
  writer.StartArray();
  for (const auto& text : texts) {
    if (isUtf8Text(text)) {
      writer.Null();
    } else {
      const std::string bytes = percentEncoded(text);
      writer.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
    }
  }
  writer.EndArray();
}

template <class Writer, class Numbers> void writeIntegers(Writer& writer, const Numbers& numbers) {
  writer.StartArray();
  for (const auto number : numbers) {
    writer.Int64(static_cast<std::int64_t>(number));
  }
  writer.EndArray();
}

} // namespace relay::us_container::detail

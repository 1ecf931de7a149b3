#pragma once

#include "text/json_output.h"

#include <relay/us_container/output_text.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace relay::us_container::detail {

/// A RapidJSON output stream that appends to a string.
class StringOutput {
public:
  using Ch = char;

  explicit StringOutput(std::string& text) : m_text(&text) {}

  // NOLINTNEXTLINE(readability-identifier-naming): RapidJSON's own names for a stream
  void Put(char c) { m_text->push_back(c); }
  // NOLINTNEXTLINE(readability-identifier-naming): RapidJSON's own names for a stream
  void Flush() {}

private:
  std::string* m_text;
};

using CompactWriter = rapidjson::Writer<StringOutput>;
using IndentedWriter = rapidjson::PrettyWriter<StringOutput>;

/// Whether the text is well-formed UTF-8; plain ASCII is told apart without decoding.
bool isUtf8Text(std::string_view text) noexcept;

/// The JSON string literal of a text that is not UTF-8, with replacement characters, as
/// jsonOutputText writes it.
std::string replacedStringLiteral(std::string_view text);

/// A double's JSON text as jsonOutputText writes it ("null" for a value JSON cannot hold).
std::string doubleText(double value);

/// The text that `write(writer)` writes, `indent` as jsonOutputText takes it.
template <class Write> std::string writtenJson(int indent, Write&& write) {
  std::string text;
  StringOutput output(text);
  if (indent < 0) {
    CompactWriter writer(output);
    write(writer);
  } else {
    IndentedWriter writer(output);
    writer.SetIndent(' ', static_cast<unsigned>(indent));
    write(writer);
  }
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

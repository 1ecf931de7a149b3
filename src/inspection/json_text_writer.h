#pragma once

#include "text/json_writer.h"

#include <nlohmann/json.hpp>

#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace relay::us_container::detail {

/// Writes JSON text as the value it holds, or as a string when it holds none, as jsonOutputText
/// writes what nlohmann parses from it: object members in key order, the last of equal keys, a
/// deep array or object cut. One parser's memory serves every text written through it.
class JsonTextWriter {
public:
  JsonTextWriter() : m_allocator(m_buffer.data(), m_buffer.size()), m_document(&m_allocator) {}

  /// Writes the member `key` with the value of `text`, at `depth` below the document's root.
  template <class Writer>
  void member(Writer& writer, std::string_view key, const std::string& text, int depth) {
    // A snapshot's explanations repeat the same few texts: the compact value of the last is kept.
    constexpr bool compact = std::is_same_v<Writer, CompactWriter>;
    if constexpr (compact) {
      for (const auto& kept : m_kept) {
        if (kept.used && kept.depth == depth && kept.text == text) {
          writeKey(writer, key);
          writer.RawValue(kept.value.data(), kept.value.size(), kept.type);
          return;
        }
      }
    }
    m_allocator.Clear();
    std::string_view json = text;
    // nlohmann passes over a byte order mark at the start.
    if (json.substr(0, 3) == "\xEF\xBB\xBF") {
      json.remove_prefix(3);
    }
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag |
                               rapidjson::kParseIterativeFlag;
    m_document.Parse<flags>(json.data(), json.size());
    if (m_document.HasParseError()) {
      writeStringMember(writer, key, text);
      return;
    }
    writeKey(writer, key);
    if constexpr (compact) {
      Kept& kept = m_kept[m_nextKept];
      m_nextKept = (m_nextKept + 1) % m_kept.size();
      kept.value.clear();
      {
        StringOutput output(kept.value);
        CompactWriter keptWriter(output);
        value(keptWriter, m_document, depth);
      }
      kept.text = text;
      kept.depth = depth;
      kept.type = m_document.GetType();
      kept.used = true;
      writer.RawValue(kept.value.data(), kept.value.size(), kept.type);
    } else {
      value(writer, m_document, depth);
    }
  }

private:
  using Value = rapidjson::Value;

  template <class Writer> static void value(Writer& writer, const Value& value, int depth) {
    if ((value.IsObject() || value.IsArray()) && depth >= maxJsonDepth) {
      writeCut(writer, value);
      return;
    }
    switch (value.GetType()) {
    case rapidjson::kNullType:
      writer.Null();
      return;
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
      writer.Bool(value.GetBool());
      return;
    case rapidjson::kStringType:
      writer.String(value.GetString(), value.GetStringLength());
      return;
    case rapidjson::kNumberType:
      number(writer, value);
      return;
    case rapidjson::kArrayType:
      writer.StartArray();
      for (const auto& element : value.GetArray()) {
        JsonTextWriter::value(writer, element, depth + 1);
      }
      writer.EndArray();
      return;
    case rapidjson::kObjectType:
      object(writer, value, depth);
      return;
    }
  }

  template <class Writer> static void number(Writer& writer, const Value& value) {
    if (value.IsInt64()) {
      writer.Int64(value.GetInt64());
    } else if (value.IsUint64()) {
      writer.Uint64(value.GetUint64());
    } else {
      writeDouble(writer, value.GetDouble());
    }
  }

  static std::string_view keyOf(const Value::ConstMemberIterator& member) {
    return {member->name.GetString(), member->name.GetStringLength()};
  }

  template <class Writer> static void object(Writer& writer, const Value& value, int depth) {
    std::vector<Value::ConstMemberIterator> members;
    members.reserve(value.MemberCount());
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
      members.push_back(member);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& left, const auto& right) { return keyOf(left) < keyOf(right); });
    writer.StartObject();
    for (std::size_t at = 0; at < members.size(); ++at) {
      if (at + 1 < members.size() && keyOf(members[at]) == keyOf(members[at + 1])) {
        continue;
      }
      writer.Key(members[at]->name.GetString(), members[at]->name.GetStringLength());
      JsonTextWriter::value(writer, members[at]->value, depth + 1);
    }
    writer.EndObject();
  }

  // A deep value is rare: its text is made as the tree would make it.
  template <class Writer> static void writeCut(Writer& writer, const Value& value) {
    std::string text;
    StringOutput output(text);
    CompactWriter compact(output);
    value.Accept(compact);
    output.finish();
    const std::string compactJson =
        nlohmann::json::parse(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    writer.StartObject();
    writer.Key("compactJson");
    writer.String(compactJson.data(), static_cast<rapidjson::SizeType>(compactJson.size()));
    writer.Key("cutAtDepth");
    writer.Int(maxJsonDepth);
    writer.EndObject();
  }

  // The compact values of the latest texts written.
  struct Kept {
    std::string text;
    std::string value;
    int depth = 0;
    rapidjson::Type type = rapidjson::kNullType;
    bool used = false;
  };
  std::array<Kept, 4> m_kept;
  std::size_t m_nextKept = 0;
  std::array<char, 4096> m_buffer{};
  rapidjson::MemoryPoolAllocator<> m_allocator;
  rapidjson::Document m_document;
};

} // namespace relay::us_container::detail

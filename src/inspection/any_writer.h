#pragma once

#include "inspection/any_json.h"
#include "text/json_writer.h"

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace relay::us_container::detail {

/// One member of a JSON object made of framework values.
struct AnyMember {
  const std::string* key;
  const cppmicroservices::Any* value;
};

/// Writes framework values as toJsonValue makes them and jsonOutputText writes them, without the
/// tree: a map's members in key order (the last of equal keys), the bytes of a string that is not
/// UTF-8 beside it, a deep list or map cut as jsonOutputText cuts it.
template <class Writer> class AnyWriter {
public:
  explicit AnyWriter(Writer& writer) : m_writer(writer) {}

  /// `value` at `depth` below the document's root and `relative` below the root of its value.
  void value(const cppmicroservices::Any& value, int depth, int relative) {
    const Shape shape = shapeOf(value);
    const bool structured = shape == Shape::list || shape == Shape::map || shape == Shape::strings;
    if (structured && depth >= maxJsonDepth) {
      const std::string text =
          toJsonValue(value, relative).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      writeCut(text);
      return;
    }
    if ((shape == Shape::list || shape == Shape::map) && relative >= maxJsonDepth) {
      writeCut(toJsonValue(value, relative)["compactJson"].template get_ref<const std::string&>());
      return;
    }
    switch (shape) {
    case Shape::list:
      m_writer.StartArray();
      for (const auto& element : held<std::vector<cppmicroservices::Any>>(value)) {
        this->value(element, depth + 1, relative + 1);
      }
      m_writer.EndArray();
      return;
    case Shape::map: {
      auto& members = scratch(depth);
      membersOf(value, members);
      object(members, depth, relative + 1);
      return;
    }
    default:
      leaf(value, shape);
    }
  }

  /// The member `key` of an object at `depth`, its value `relative` below the root of its value,
  /// with its "Bytes" member after it when it needs one.
  void member(const std::string& key, const cppmicroservices::Any& value, int depth, int relative) {
    writeKey(m_writer, key);
    this->value(value, depth + 1, relative);
    const auto bytes = bytesKind(value, depth + 1, relative);
    if (bytes != Entry::Kind::member) {
      writeKey(m_writer, key + "Bytes");
      writeBytes(value, bytes);
    }
  }

  /// The members list object() takes at `depth`, kept from one object to the next, so that each
  /// object does not allocate its own.
  std::vector<AnyMember>& scratch(int depth) {
    auto& members = m_scratch[static_cast<std::size_t>(std::clamp(depth, 0, maxJsonDepth))];
    members.clear();
    return members;
  }

  /// An object of `members` at `depth`, each member's value `relative` below the root of its value.
  /// The list is sorted in place.
  void object(std::vector<AnyMember>& members, int depth, int relative) {
    const auto before = [](const AnyMember& left, const AnyMember& right) { return *left.key < *right.key; };
    if (members.size() <= smallObject) {
      // Stable: of equal keys the last counts, as when each is assigned in turn.
      for (std::size_t at = 1; at < members.size(); ++at) {
        for (std::size_t back = at; back > 0 && before(members[back], members[back - 1]); --back) {
          std::swap(members[back], members[back - 1]);
        }
      }
    } else {
      std::stable_sort(members.begin(), members.end(), before);
    }
    std::size_t kept = 0;
    for (std::size_t at = 0; at < members.size(); ++at) {
      if (kept > 0 && *members[kept - 1].key == *members[at].key) {
        members[kept - 1] = members[at];
      } else {
        members[kept++] = members[at];
      }
    }
    members.resize(kept);
    bool withBytes = false;
    for (const auto& member : members) {
      if (bytesKind(*member.value, depth + 1, relative) != Entry::Kind::member) {
        withBytes = true;
        break;
      }
    }
    if (!withBytes) {
      m_writer.StartObject();
      for (const auto& member : members) {
        writeKey(m_writer, *member.key);
        value(*member.value, depth + 1, relative);
      }
      m_writer.EndObject();
      return;
    }
    objectWithBytes(members, depth, relative);
  }

private:
  enum class Shape { null, string, boolean, number, strings, list, map, text };
  static constexpr std::size_t smallObject = 16;

  struct Entry {
    enum class Kind { member, stringBytes, listBytes };
    std::string key;
    const cppmicroservices::Any* value;
    Kind kind;
  };

  // The members, sorted and unique, with a "...Bytes" member beside each that needs one and whose
  // name no member takes, all in key order.
  void objectWithBytes(const std::vector<AnyMember>& unique, int depth, int relative) {
    std::vector<Entry> entries;
    entries.reserve(unique.size());
    for (const auto& member : unique) {
      entries.push_back({*member.key, member.value, Entry::Kind::member});
      const auto bytes = bytesKind(*member.value, depth + 1, relative);
      if (bytes != Entry::Kind::member) {
        const std::string key = *member.key + "Bytes";
        const bool taken =
            std::binary_search(unique.begin(), unique.end(), key, [](const auto& left, const auto& right) {
              return keyOf(left) < keyOf(right);
            });
        if (!taken) {
          entries.push_back({key, member.value, bytes});
        }
      }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& left, const Entry& right) { return left.key < right.key; });
    m_writer.StartObject();
    for (const auto& entry : entries) {
      writeKey(m_writer, entry.key);
      if (entry.kind == Entry::Kind::member) {
        value(*entry.value, depth + 1, relative);
      } else {
        writeBytes(*entry.value, entry.kind);
      }
    }
    m_writer.EndObject();
  }

  static const std::string& keyOf(const AnyMember& member) { return *member.key; }
  static const std::string& keyOf(const std::string& key) { return key; }

  template <class T> static bool holds(const cppmicroservices::Any& value) {
    return value.Type() == typeid(T);
  }

  template <class T> static const T& held(const cppmicroservices::Any& value) {
    return cppmicroservices::ref_any_cast<T>(value);
  }

  template <class... Numbers> static bool holdsNumber(const cppmicroservices::Any& value) {
    return (holds<Numbers>(value) || ...);
  }

  // The shape of each type met is remembered by the type's identity: comparing type_info
  // objects across libraries compares their names.
  Shape shapeOf(const cppmicroservices::Any& value) {
    const std::type_info* type = &value.Type();
    for (const auto& [known, shape] : m_shapes) {
      if (known == type) {
        return shape;
      }
    }
    const Shape shape = shapeOfType(value);
    m_shapes[m_nextShape] = {type, shape};
    m_nextShape = (m_nextShape + 1) % m_shapes.size();
    return shape;
  }

  static Shape shapeOfType(const cppmicroservices::Any& value) {
    if (holds<std::vector<cppmicroservices::Any>>(value)) {
      return Shape::list;
    }
    if (holds<cppmicroservices::AnyMap>(value) ||
        holds<std::map<std::string, cppmicroservices::Any>>(value)) {
      return Shape::map;
    }
    if (value.Empty()) {
      return Shape::null;
    }
    if (holds<std::string>(value)) {
      return Shape::string;
    }
    if (holds<bool>(value)) {
      return Shape::boolean;
    }
    if (holdsNumber<int, long, long long, unsigned, unsigned long, unsigned long long, short, unsigned short,
                    double, float>(value)) {
      return Shape::number;
    }
    if (holds<std::vector<std::string>>(value)) {
      return Shape::strings;
    }
    return Shape::text;
  }

  template <class Map> static void addMembers(const Map& map, std::vector<AnyMember>& members) {
    members.reserve(map.size());
    for (const auto& [key, member] : map) {
      members.push_back({&key, &member});
    }
  }

  static void membersOf(const cppmicroservices::Any& value, std::vector<AnyMember>& members) {
    if (holds<cppmicroservices::AnyMap>(value)) {
      addMembers(held<cppmicroservices::AnyMap>(value), members);
    } else {
      addMembers(held<std::map<std::string, cppmicroservices::Any>>(value), members);
    }
  }

  // Calls `visit` with each element's JSON string, or null for an element that is not one.
  template <class Visit> void forEachString(const cppmicroservices::Any& value, Visit&& visit) {
    if (holds<std::vector<std::string>>(value)) {
      for (const auto& text : held<std::vector<std::string>>(value)) {
        visit(&text);
      }
      return;
    }
    for (const auto& element : held<std::vector<cppmicroservices::Any>>(value)) {
      const Shape shape = shapeOf(element);
      if (shape == Shape::string) {
        visit(&held<std::string>(element));
      } else if (shape == Shape::text) {
        const std::string text = element.ToStringNoExcept();
        visit(&text);
      } else {
        visit(nullptr);
      }
    }
  }

  // What a member with this value at `depth` gets beside it under its name with "Bytes".
  typename Entry::Kind bytesKind(const cppmicroservices::Any& value, int depth, int relative) {
    const Shape shape = shapeOf(value);
    if (shape == Shape::string) {
      return isUtf8Text(held<std::string>(value)) ? Entry::Kind::member : Entry::Kind::stringBytes;
    }
    if (shape == Shape::text) {
      return isUtf8Text(value.ToStringNoExcept()) ? Entry::Kind::member : Entry::Kind::stringBytes;
    }
    const bool array = depth < maxJsonDepth &&
                       (shape == Shape::strings || (shape == Shape::list && relative < maxJsonDepth));
    if (!array) {
      return Entry::Kind::member;
    }
    bool allUtf8 = true;
    forEachString(value, [&allUtf8](const std::string* text) {
      allUtf8 = allUtf8 && (text == nullptr || isUtf8Text(*text));
    });
    return allUtf8 ? Entry::Kind::member : Entry::Kind::listBytes;
  }

  void writeBytes(const cppmicroservices::Any& value, typename Entry::Kind kind) {
    if (kind == Entry::Kind::stringBytes) {
      const std::string bytes =
          percentEncoded(holds<std::string>(value) ? held<std::string>(value) : value.ToStringNoExcept());
      m_writer.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
      return;
    }
    m_writer.StartArray();
    forEachString(value, [this](const std::string* text) {
      if (text == nullptr || isUtf8Text(*text)) {
        m_writer.Null();
      } else {
        const std::string bytes = percentEncoded(*text);
        m_writer.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
      }
    });
    m_writer.EndArray();
  }

  void writeCut(const std::string& compactJson) {
    m_writer.StartObject();
    m_writer.Key("compactJson");
    m_writer.String(compactJson.data(), static_cast<rapidjson::SizeType>(compactJson.size()));
    m_writer.Key("cutAtDepth");
    m_writer.Int(maxJsonDepth);
    m_writer.EndObject();
  }

  void leaf(const cppmicroservices::Any& value, Shape shape) {
    switch (shape) {
    case Shape::null:
      m_writer.Null();
      return;
    case Shape::string:
      writeString(m_writer, held<std::string>(value));
      return;
    case Shape::boolean:
      m_writer.Bool(held<bool>(value));
      return;
    case Shape::number:
      number(value);
      return;
    case Shape::strings:
      m_writer.StartArray();
      for (const auto& text : held<std::vector<std::string>>(value)) {
        writeString(m_writer, text);
      }
      m_writer.EndArray();
      return;
    default:
      writeString(m_writer, value.ToStringNoExcept());
    }
  }

  template <class T> bool signedNumber(const cppmicroservices::Any& value) {
    if (!holds<T>(value)) {
      return false;
    }
    m_writer.Int64(static_cast<std::int64_t>(held<T>(value)));
    return true;
  }

  template <class T> bool unsignedNumber(const cppmicroservices::Any& value) {
    if (!holds<T>(value)) {
      return false;
    }
    m_writer.Uint64(static_cast<std::uint64_t>(held<T>(value)));
    return true;
  }

  void number(const cppmicroservices::Any& value) {
    if (signedNumber<int>(value) || signedNumber<long>(value) || signedNumber<long long>(value) ||
        signedNumber<short>(value) || unsignedNumber<unsigned>(value) ||
        unsignedNumber<unsigned long>(value) || unsignedNumber<unsigned long long>(value) ||
        unsignedNumber<unsigned short>(value)) {
      return;
    }
    writeDouble(m_writer,
                holds<double>(value) ? held<double>(value) : static_cast<double>(held<float>(value)));
  }

  Writer& m_writer;
  std::array<std::vector<AnyMember>, maxJsonDepth + 1> m_scratch;
  std::array<std::pair<const std::type_info*, Shape>, 8> m_shapes{};
  std::size_t m_nextShape = 0;
};

} // namespace relay::us_container::detail

#include <cppmicroservices/AnyMap.h>

#include <cctype>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cppmicroservices {

namespace {

char lowerAscii(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::vector<std::string> splitAtDots(const std::string& key) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto dot = key.find('.', start);
    parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) {
      return parts;
    }
    start = dot + 1;
  }
}

std::size_t parseIndex(const std::string& part, const std::string& key) {
  if (part.empty() || part.size() > 10) {
    throw std::invalid_argument("'" + part + "' in compound key '" + key + "' is not an index");
  }
  unsigned long long value = 0;
  for (const char c : part) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      throw std::invalid_argument("'" + part + "' in compound key '" + key + "' is not an index");
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
    throw std::out_of_range("index " + part + " in compound key '" + key + "' is out of range");
  }
  return static_cast<std::size_t>(value);
}

} // namespace

namespace detail {

std::size_t any_map_cihash::operator()(const std::string& key) const {
  std::string lowered(key);
  for (char& c : lowered) {
    c = lowerAscii(c);
  }
  return std::hash<std::string>()(lowered);
}

bool any_map_ciequal::operator()(const std::string& l, const std::string& r) const {
  if (l.size() != r.size()) {
    return false;
  }
  for (std::string::size_type i = 0; i < l.size(); ++i) {
    if (lowerAscii(l[i]) != lowerAscii(r[i])) {
      return false;
    }
  }
  return true;
}

void writeText(std::ostream& os, const AnyMap& value) {
  writeMappingText(os, value.begin(), value.end());
}

void writeJson(std::ostream& os, const AnyMap& value, std::uint8_t increment, std::int32_t indent) {
  writeMappingJson(os, value.begin(), value.end(), increment, indent);
}

} // namespace detail

any_map::any_map(map_type type, std::initializer_list<value_type> l) {
  switch (type) {
  case ORDERED_MAP:
    map_.emplace<ORDERED_MAP>(l);
    break;
  case UNORDERED_MAP:
    map_.emplace<UNORDERED_MAP>(l);
    break;
  case UNORDERED_MAP_CASEINSENSITIVE_KEYS:
    map_.emplace<UNORDERED_MAP_CASEINSENSITIVE_KEYS>(l);
    break;
  default:
    throw std::logic_error("invalid map type");
  }
}

any_map::iter any_map::begin() {
  return std::visit([](auto& m) { return iter(slotOf<decltype(m)>(), m.begin()); }, map_);
}

any_map::const_iter any_map::begin() const {
  return cbegin();
}

any_map::const_iter any_map::cbegin() const {
  return std::visit([](const auto& m) { return const_iter(slotOf<decltype(m)>(), m.cbegin()); }, map_);
}

any_map::iter any_map::end() {
  return std::visit([](auto& m) { return iter(slotOf<decltype(m)>(), m.end()); }, map_);
}

any_map::const_iter any_map::end() const {
  return cend();
}

any_map::const_iter any_map::cend() const {
  return std::visit([](const auto& m) { return const_iter(slotOf<decltype(m)>(), m.cend()); }, map_);
}

bool any_map::empty() const {
  return std::visit([](const auto& m) { return m.empty(); }, map_);
}

any_map::size_type any_map::size() const {
  return std::visit([](const auto& m) { return m.size(); }, map_);
}

any_map::size_type any_map::count(const key_type& key) const {
  return std::visit([&key](const auto& m) { return m.count(key); }, map_);
}

void any_map::clear() {
  std::visit([](auto& m) { m.clear(); }, map_);
}

any_map::mapped_type& any_map::at(const key_type& key) {
  return const_cast<mapped_type&>(static_cast<const any_map&>(*this).at(key));
}

const any_map::mapped_type& any_map::at(const key_type& key) const {
  return std::visit(
      [&key](const auto& m) -> const mapped_type& {
        const auto found = m.find(key);
        if (found == m.end()) {
          throw std::out_of_range("key '" + key + "' not found");
        }
        return found->second;
      },
      map_);
}

any_map::mapped_type& any_map::operator[](const key_type& key) {
  return std::visit([&key](auto& m) -> mapped_type& { return m[key]; }, map_);
}

any_map::mapped_type& any_map::operator[](key_type&& key) {
  return std::visit([&key](auto& m) -> mapped_type& { return m[std::move(key)]; }, map_);
}

std::pair<any_map::iterator, bool> any_map::insert(const value_type& value) {
  return std::visit(
      [&value](auto& m) {
        auto result = m.insert(value);
        return std::pair<iterator, bool>(iterator(slotOf<decltype(m)>(), result.first), result.second);
      },
      map_);
}

any_map::const_iterator any_map::find(const key_type& key) const {
  return std::visit([&key](const auto& m) { return const_iter(slotOf<decltype(m)>(), m.find(key)); }, map_);
}

any_map::size_type any_map::erase(const key_type& key) {
  return std::visit([&key](auto& m) { return m.erase(key); }, map_);
}

bool any_map::operator==(const any_map& rhs) const {
  if (size() != rhs.size()) {
    return false;
  }
  return std::visit(
      [&rhs](const auto& m) {
        for (const auto& [key, value] : m) {
          const auto other = rhs.find(key);
          if (other == rhs.end() || !(other->second == value)) {
            return false;
          }
        }
        return true;
      },
      map_);
}

AnyMap::AnyMap(std::initializer_list<any_map::value_type> l)
    : any_map(UNORDERED_MAP_CASEINSENSITIVE_KEYS, l) {}
AnyMap::AnyMap(map_type type, std::initializer_list<any_map::value_type> l) : any_map(type, l) {}
AnyMap::AnyMap(const ordered_any_map& m) : any_map(m) {}
AnyMap::AnyMap(ordered_any_map&& m) : any_map(std::move(m)) {}
AnyMap::AnyMap(const unordered_any_map& m) : any_map(m) {}
AnyMap::AnyMap(unordered_any_map&& m) : any_map(std::move(m)) {}
AnyMap::AnyMap(const unordered_any_cimap& m) : any_map(m) {}
AnyMap::AnyMap(unordered_any_cimap&& m) : any_map(std::move(m)) {}

any_map::map_type AnyMap::GetType() const {
  return kind();
}

const any_map::mapped_type& AnyMap::AtCompoundKey(const key_type& key) const {
  const auto parts = splitAtDots(key);
  const Any* current = &at(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto& part = parts[i];
    if (const auto* map = any_cast<AnyMap>(current)) {
      const auto found = map->find(part);
      if (found == map->end()) {
        throw std::out_of_range("key '" + part + "' of compound key '" + key + "' not found");
      }
      current = &found->second;
    } else if (const auto* vector = any_cast<std::vector<Any>>(current)) {
      const auto index = parseIndex(part, key);
      if (index >= vector->size()) {
        throw std::out_of_range("index " + part + " in compound key '" + key + "' is out of range");
      }
      current = &(*vector)[index];
    } else {
      throw std::invalid_argument("compound key '" + key +
                                  "' descends into a value that is neither an AnyMap nor a "
                                  "std::vector<Any> at '" +
                                  part + "'");
    }
  }
  return *current;
}

any_map::mapped_type AnyMap::AtCompoundKey(const key_type& key, mapped_type defaultValue) const noexcept {
  try {
    return AtCompoundKey(key);
  } catch (...) {
    return defaultValue;
  }
}

} // namespace cppmicroservices

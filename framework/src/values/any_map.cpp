/*
 * Implements a string-keyed map of Any values over one of three containers, picked at construction
 * and held in a variant whose index is the map type. The container operations visit whichever
 * alternative is active, so lookup, ordering and case handling are those of that container. A
 * moved-from flag travels with moves and is cleared by copy assignment. AnyMap builds on this with
 * dotted keys, which walk through nested maps and vectors.
 */
#include "util/case_folding.h"

#include <cppmicroservices/AnyMap.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cppmicroservices {

namespace {

// Empty pieces are kept, so "a..b" gives "a", "" and "b", and an empty key gives one empty part.
// The result therefore has at least one element, which descend relies on when it takes the front.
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

} // namespace

namespace detail {

// Must agree with any_map_ciequal: keys that compare equal have to hash alike or the container
// misses them. Both fold through foldCase, so "Key" and "KEY" hash as "key".
std::size_t any_map_cihash::operator()(const std::string& key) const {
  std::string folded(key);
  std::transform(folded.begin(), folded.end(), folded.begin(), foldCase);
  return std::hash<std::string>()(folded);
}

bool any_map_ciequal::operator()(const std::string& l, const std::string& r) const {
  return equalsIgnoreCase(l, r);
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

any_map::any_map(const any_map& m) : map_(m.storage()) {}

any_map& any_map::operator=(const any_map& m) {
  if (this != &m) {
    map_ = m.storage();
    // The map holds a full copy again, so assigning to a moved-from map makes it usable.
    movedFrom_ = false;
  }
  return *this;
}

// The source's flag is taken over before it is set, so moving out of a map already moved from
// gives another moved-from map.
any_map::any_map(any_map&& m) noexcept : map_(std::move(m.map_)), movedFrom_(m.movedFrom_) {
  m.movedFrom_ = true;
}

// Assigning a map to itself by move leaves it moved from, like any other source.
any_map& any_map::operator=(any_map&& m) noexcept {
  // A source that was already moved from passes that state on to this map.
  const bool sourceMovedFrom = m.movedFrom_;
  if (this != &m) {
    map_ = std::move(m.map_);
  }
  movedFrom_ = sourceMovedFrom;
  m.movedFrom_ = true;
  return *this;
}

void any_map::throwIfMovedFrom() const {
  if (movedFrom_) {
    throw std::logic_error("this any_map was moved from");
  }
}

// The slot, derived from the visited container's type, goes along with the native iterator to tell
// iter which kind of container it walks.
any_map::iter any_map::begin() {
  return std::visit([](auto& m) { return iter(slotOf<decltype(m)>(), m.begin()); }, storage());
}

any_map::const_iter any_map::begin() const {
  return cbegin();
}

any_map::const_iter any_map::cbegin() const {
  return std::visit([](const auto& m) { return const_iter(slotOf<decltype(m)>(), m.cbegin()); }, storage());
}

any_map::iter any_map::end() {
  return std::visit([](auto& m) { return iter(slotOf<decltype(m)>(), m.end()); }, storage());
}

any_map::const_iter any_map::end() const {
  return cend();
}

any_map::const_iter any_map::cend() const {
  return std::visit([](const auto& m) { return const_iter(slotOf<decltype(m)>(), m.cend()); }, storage());
}

bool any_map::empty() const {
  return std::visit([](const auto& m) { return m.empty(); }, storage());
}

any_map::size_type any_map::size() const {
  return std::visit([](const auto& m) { return m.size(); }, storage());
}

any_map::size_type any_map::count(const key_type& key) const {
  return std::visit([&key](const auto& m) { return m.count(key); }, storage());
}

void any_map::clear() {
  std::visit([](auto& m) { m.clear(); }, storage());
}

// Shares the const overload's lookup, including its std::out_of_range for a missing key. Casting
// const away is allowed because this overload is called on a non-const map.
any_map::mapped_type& any_map::at(const key_type& key) {
  return const_cast<mapped_type&>(static_cast<const any_map&>(*this).at(key));
}

const any_map::mapped_type& any_map::at(const key_type& key) const {
  return std::visit([&key](const auto& m) -> const mapped_type& { return m.at(key); }, storage());
}

// A missing key is inserted with a default-constructed Any, so reading through this operator can
// grow the map.
any_map::mapped_type& any_map::operator[](const key_type& key) {
  return std::visit([&key](auto& m) -> mapped_type& { return m[key]; }, storage());
}

any_map::mapped_type& any_map::operator[](key_type&& key) {
  // The parameter has a name and is captured by reference, so it needs this move for the container
  // to take over the string instead of copying it.
  return std::visit([&key](auto& m) -> mapped_type& { return m[std::move(key)]; }, storage());
}

// An existing key keeps its old value and gives false. With case-insensitive keys, inserting "KEY"
// after "Key" counts as existing.
std::pair<any_map::iterator, bool> any_map::insert(const value_type& value) {
  return std::visit(
      [&value](auto& m) {
        auto result = m.insert(value);
        return std::pair<iterator, bool>(iterator(slotOf<decltype(m)>(), result.first), result.second);
      },
      storage());
}

any_map::const_iterator any_map::find(const key_type& key) const {
  return std::visit([&key](const auto& m) { return const_iter(slotOf<decltype(m)>(), m.find(key)); },
                    storage());
}

any_map::size_type any_map::erase(const key_type& key) {
  return std::visit([&key](auto& m) { return m.erase(key); }, storage());
}

bool any_map::operator==(const any_map& rhs) const {
  const auto& mine = storage();
  const auto& theirs = rhs.storage();
  // Maps of different kinds are unequal even with the same entries. Equal sizes make it enough to
  // look up this side's keys in the other.
  if (mine.index() != theirs.index() || size() != rhs.size()) {
    return false;
  }
  return std::visit(
      [&rhs](const auto& m) {
        for (const auto& [key, value] : m) {
          const auto other = rhs.find(key);
          // A case-insensitive find also returns keys spelled differently, so the spelling is
          // compared as well: {"Key": 1} and {"KEY": 1} are unequal.
          if (other == rhs.end() || other->first != key) {
            return false;
          }
          // Either side empty is refused, as Any's own comparison refuses an empty right side.
          if (value.Empty() || other->second.Empty()) {
            // Reached only if no earlier entry already differed; a mismatch met first returns
            // false without throwing.
            detail::throwEmptyComparison();
          }
          if (!(other->second == value)) {
            return false;
          }
        }
        return true;
      },
      mine);
}

// Without an explicit type, keys ignore case.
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

// The form with a default also gives the default for a negative index that reaches the first
// element exactly ("v.-3" of three elements), as the installed framework does.
const any_map::mapped_type& AnyMap::descend(const key_type& key, bool forDefault) const {
  const auto parts = splitAtDots(key);
  // The walk follows pointers into the nested values and copies nothing, so the returned reference
  // lives only as long as the entry it points to. A missing first part throws from at.
  const Any* current = &at(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto& part = parts[i];
    // The pointer form of any_cast yields null on a type mismatch, so it serves as the type test
    // here.
    if (const auto* map = any_cast<AnyMap>(current)) {
      current = &map->at(part);
    } else if (const auto* vector = any_cast<std::vector<Any>>(current)) {
      // A part that does not start with a number makes stoi throw, as does one too large for int.
      auto index = static_cast<long long>(std::stoi(part));
      const auto size = static_cast<long long>(vector->size());
      if (forDefault && index < 0 && -index >= size) {
        throw std::out_of_range("index " + part + " of compound key " + key + " is out of range");
      }
      // Negative indexes count from the end: with three elements, -1 becomes 2 and -3 becomes 0.
      if (index < 0) {
        index += size;
      }
      // An index still negative here, such as -4 of three elements turned into -1, converts to a
      // huge unsigned value, so at rejects it with std::out_of_range.
      current = &vector->at(static_cast<std::size_t>(index));
    } else {
      // Names the previous part, since its value is the one that cannot be entered: "a.b" with an
      // int under "a" reports 'a'.
      throw std::invalid_argument("Unsupported Any type at '" + parts[i - 1] + "' for dotted get");
    }
  }
  return *current;
}

const any_map::mapped_type& AnyMap::AtCompoundKey(const key_type& key) const {
  return descend(key, false);
}

// Whatever stops the walk, be it a missing key, a bad index or a value that is neither map nor
// vector, ends in the default. The found value is returned as a copy, unlike the reference from
// the other form.
any_map::mapped_type AnyMap::AtCompoundKey(const key_type& key, mapped_type defaultValue) const noexcept {
  try {
    return descend(key, true);
  } catch (...) {
    return defaultValue;
  }
}

} // namespace cppmicroservices

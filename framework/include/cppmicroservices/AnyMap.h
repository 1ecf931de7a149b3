#pragma once

#include "cppmicroservices/Any.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

namespace cppmicroservices {

namespace detail {

/// Hash and equality that ignore ASCII letter case, for maps with case-insensitive keys.
struct US_Framework_EXPORT any_map_cihash {
  std::size_t operator()(const std::string& key) const;
};

struct US_Framework_EXPORT any_map_ciequal {
  bool operator()(const std::string& l, const std::string& r) const;
};

} // namespace detail

/// A map from string keys to Any over one of three underlying containers, chosen at construction.
/// A map that was moved from keeps its type, can be assigned to or destroyed, and throws
/// std::logic_error on any other use (other frameworks crash there).
class US_Framework_EXPORT any_map {
public:
  using key_type = std::string;
  using mapped_type = Any;
  using value_type = std::pair<const key_type, mapped_type>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;
  using ordered_any_map = std::map<std::string, Any>;
  using unordered_any_map = std::unordered_map<std::string, Any>;
  using unordered_any_cimap =
      std::unordered_map<std::string, Any, detail::any_map_cihash, detail::any_map_ciequal>;

  // The enumerator order matches the alternative order of the storage variant.
  enum map_type : std::uint8_t { ORDERED_MAP, UNORDERED_MAP, UNORDERED_MAP_CASEINSENSITIVE_KEYS };

  class const_iter;

  /// A default-constructed iterator is invalid: it equals only other invalid iterators, and
  /// dereferencing or incrementing it throws std::logic_error. Iterators of maps of different
  /// types are unequal.
  class iter {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = any_map::value_type;
    using difference_type = any_map::difference_type;
    using reference = any_map::reference;
    using pointer = any_map::pointer;
    using iterator = iter;

    iter() = default;

    reference operator*() const { return dereference<reference>(it_); }
    pointer operator->() const { return &operator*(); }

    iter& operator++() {
      increment(it_);
      return *this;
    }
    iter operator++(int) {
      iter previous = *this;
      ++*this;
      return previous;
    }

    /// Comparing a valid iterator with an invalid one throws std::logic_error (the other way
    /// round it is unequal), so code that would crash elsewhere stops here.
    bool operator==(const iter& x) const {
      if (it_.index() != 0 && x.it_.index() == 0) {
        throw std::logic_error("cannot compare a valid iterator with an invalid one");
      }
      return it_ == x.it_;
    }
    bool operator!=(const iter& x) const { return !operator==(x); }

  private:
    friend class any_map;
    friend class const_iter;
    // The two unordered iterator types may be one type, so alternatives are addressed by index.
    template <std::size_t I, class It> iter(std::in_place_index_t<I> slot, It it) : it_(slot, it) {}

    std::variant<std::monostate, ordered_any_map::iterator, unordered_any_map::iterator,
                 unordered_any_cimap::iterator>
        it_;
  };

  class const_iter {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = any_map::value_type;
    using difference_type = any_map::difference_type;
    using reference = any_map::const_reference;
    using pointer = any_map::const_pointer;
    using iterator = const_iter;

    const_iter() = default;
    const_iter(const iter& it) : it_(fromMutable(it)) {}

    reference operator*() const { return dereference<reference>(it_); }
    pointer operator->() const { return &operator*(); }

    const_iter& operator++() {
      increment(it_);
      return *this;
    }
    const_iter operator++(int) {
      const_iter previous = *this;
      ++*this;
      return previous;
    }

    bool operator==(const const_iter& x) const { return it_ == x.it_; }
    bool operator!=(const const_iter& x) const { return !(it_ == x.it_); }

  private:
    friend class any_map;
    using Variant = std::variant<std::monostate, ordered_any_map::const_iterator,
                                 unordered_any_map::const_iterator, unordered_any_cimap::const_iterator>;

    template <std::size_t I, class It> const_iter(std::in_place_index_t<I> slot, It it) : it_(slot, it) {}

    static Variant fromMutable(const iter& it) {
      switch (it.it_.index()) {
      case 1:
        return Variant(std::in_place_index<1>, std::get<1>(it.it_));
      case 2:
        return Variant(std::in_place_index<2>, std::get<2>(it.it_));
      case 3:
        return Variant(std::in_place_index<3>, std::get<3>(it.it_));
      default:
        return Variant();
      }
    }

    Variant it_;
  };

  using iterator = iter;
  using const_iterator = const_iter;

  any_map(map_type type, std::initializer_list<value_type> l = {});
  any_map(const ordered_any_map& m) : map_(m) {}
  any_map(ordered_any_map&& m) : map_(std::move(m)) {}
  any_map(const unordered_any_map& m) : map_(m) {}
  any_map(unordered_any_map&& m) : map_(std::move(m)) {}
  any_map(const unordered_any_cimap& m) : map_(m) {}
  any_map(unordered_any_cimap&& m) : map_(std::move(m)) {}

  any_map(const any_map& m);
  any_map& operator=(const any_map& m);
  any_map(any_map&& m) noexcept;
  any_map& operator=(any_map&& m) noexcept;
  ~any_map() = default;

  iter begin();
  const_iter begin() const;
  const_iter cbegin() const;
  iter end();
  const_iter end() const;
  const_iter cend() const;

  bool empty() const;
  size_type size() const;
  size_type count(const key_type& key) const;
  void clear();

  /// Throws std::out_of_range (the underlying container's) when key is absent.
  mapped_type& at(const key_type& key);
  const mapped_type& at(const key_type& key) const;

  mapped_type& operator[](const key_type& key);
  mapped_type& operator[](key_type&& key);

  std::pair<iterator, bool> insert(const value_type& value);

  template <class... Args> std::pair<iterator, bool> emplace(Args&&... args) {
    return std::visit(
        [&](auto& m) {
          auto result = m.emplace(std::forward<Args>(args)...);
          return std::pair<iterator, bool>(iterator(slotOf<decltype(m)>(), result.first), result.second);
        },
        storage());
  }

  const_iterator find(const key_type& key) const;

  /// The number of entries removed (0 or 1).
  size_type erase(const key_type& key);

  /// Same map type, and the same keys (compared exactly) holding equal values.
  bool operator==(const any_map& rhs) const;
  bool operator!=(const any_map& rhs) const { return !operator==(rhs); }

private:
  // The iterator alternative for a map; alternative 0 is the invalid iterator.
  template <class M> static constexpr auto slotOf() {
    using Map = std::decay_t<M>;
    if constexpr (std::is_same_v<Map, ordered_any_map>) {
      return std::in_place_index<ORDERED_MAP + 1>;
    } else if constexpr (std::is_same_v<Map, unordered_any_map>) {
      return std::in_place_index<UNORDERED_MAP + 1>;
    } else {
      return std::in_place_index<UNORDERED_MAP_CASEINSENSITIVE_KEYS + 1>;
    }
  }

  template <class Reference, class Variant> static Reference dereference(const Variant& it) {
    return std::visit(
        [](const auto& i) -> Reference {
          if constexpr (std::is_same_v<std::decay_t<decltype(i)>, std::monostate>) {
            throw std::logic_error("cannot dereference an invalid iterator");
          } else {
            return *i;
          }
        },
        it);
  }

  template <class Variant> static void increment(Variant& it) {
    std::visit(
        [](auto& i) {
          if constexpr (std::is_same_v<std::decay_t<decltype(i)>, std::monostate>) {
            throw std::logic_error("cannot increment an invalid iterator");
          } else {
            ++i;
          }
        },
        it);
  }

protected:
  map_type kind() const { return static_cast<map_type>(map_.index()); }

  std::variant<ordered_any_map, unordered_any_map, unordered_any_cimap>& storage() {
    throwIfMovedFrom();
    return map_;
  }
  const std::variant<ordered_any_map, unordered_any_map, unordered_any_cimap>& storage() const {
    throwIfMovedFrom();
    return map_;
  }

private:
  void throwIfMovedFrom() const;

  std::variant<ordered_any_map, unordered_any_map, unordered_any_cimap> map_;
  bool movedFrom_{false};
};

/// An any_map with look-up by compound keys such as "a.b.0.c".
class US_Framework_EXPORT AnyMap : public any_map {
public:
  /// A map with case-insensitive keys.
  AnyMap(std::initializer_list<any_map::value_type> l = {});
  AnyMap(map_type type, std::initializer_list<any_map::value_type> l = {});
  AnyMap(const ordered_any_map& m);
  AnyMap(ordered_any_map&& m);
  AnyMap(const unordered_any_map& m);
  AnyMap(unordered_any_map&& m);
  AnyMap(const unordered_any_cimap& m);
  AnyMap(unordered_any_cimap&& m);

  map_type GetType() const;

  /// Splits key at dots and descends through nested AnyMap values; a part after a
  /// std::vector<Any> is read with std::stoi and indexes it, a negative one from the end. Throws
  /// std::out_of_range for a missing key or index, std::invalid_argument when a part other than
  /// the last names a value that is neither, and what std::stoi throws for a part that is no number.
  const mapped_type& AtCompoundKey(const key_type& key) const;

  /// As above, but gives defaultValue where the other form throws.
  mapped_type AtCompoundKey(const key_type& key, mapped_type defaultValue) const noexcept;

private:
  const mapped_type& descend(const key_type& key, bool forDefault) const;
};

} // namespace cppmicroservices

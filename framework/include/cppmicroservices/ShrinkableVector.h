/*
 * Wraps a reference to a std::vector and forwards a chosen part of its interface, so code given
 * the view can reach and remove elements but has no call that inserts one. Removals take effect in
 * the wrapped vector itself. The view copies no elements, so the vector has to outlive it.
 */
#pragma once

#include "cppmicroservices/GlobalConfig.h"

#include <vector>

namespace cppmicroservices {

/// A view of a vector that the framework owns: hooks may read it and remove elements, never add.
template <class E> class ShrinkableVector {
public:
  using container_type = std::vector<E>;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;
  using size_type = typename container_type::size_type;
  using reference = typename container_type::reference;
  using const_reference = typename container_type::const_reference;
  using value_type = typename container_type::value_type;

  ShrinkableVector() : container(nothing()) {}

  iterator begin() { return container.begin(); }
  const_iterator begin() const { return container.begin(); }
  iterator end() { return container.end(); }
  const_iterator end() const { return container.end(); }
  reference front() { return container.front(); }
  const_reference front() const { return container.front(); }
  reference back() { return container.back(); }
  const_reference back() const { return container.back(); }

  // As with the vector, iterators from the erased position onward become invalid; a loop must go
  // on with the returned one.
  iterator erase(iterator pos) { return container.erase(pos); }
  iterator erase(iterator first, iterator last) { return container.erase(first, last); }
  void pop_back() { container.pop_back(); }
  void clear() { container.clear(); }

  bool empty() const { return container.empty(); }
  size_type size() const { return container.size(); }
  reference at(size_type pos) { return container.at(pos); }
  const_reference at(size_type pos) const { return container.at(pos); }
  US_DEPRECATED const_reference operator[](size_type i) const { return container[i]; }
  US_DEPRECATED reference operator[](size_type i) { return container[i]; }

private:
  friend class ServiceHooks;

  explicit ShrinkableVector(container_type& elements) : container(elements) {}

  // What a default-constructed view shows: nothing, and nothing to remove.
  static container_type& nothing() {
    // One empty vector per element type, shared by the default-constructed views of that type.
    static container_type none;
    return none;
  }

  // Being a reference, it makes a copied view share the same vector and rules out assigning one
  // view to another.
  container_type& container;
};

} // namespace cppmicroservices

#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/AnyMap.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace relay::us_container::detail {

/// The one walk that judges a filter list against a table. checkFilter and the filter explanation
/// both run it, so they cannot disagree; an observer sees each step as it is taken.
///
/// An observer provides:
///   static constexpr bool exhaustive;  // false: stop where the answer is known (checkFilter)
///   void wrongKind(const Any& filters);              // not a list, not empty
///   void absent(bool requiredMissing);               // judged as an absent list
///   void list(const Any& filters);
///   void skipped(std::size_t index, const Any& element, bool reached);   // not a map
///   void element(std::size_t index, const Any& element, bool reached);   // a map, before its attributes
///   void attribute(std::size_t index, const std::string& key, std::string_view text,
///                  const FilterTable::value_type* entry, bool reached);  // entry: nullptr when not in the
///                  table
///   void attributeError(std::size_t index, const std::string& key, const char* what, bool reached);
///   void differs(std::size_t index, bool reached);
///   void required(std::size_t index, const std::string* present, bool reached);  // present: nullptr when
///   missing void matched(std::size_t index, bool first); void noMatch(); void failed(const char* what);  //
///   an exception on the walk's own path: the answer is true
///
/// Only steps that checkFilter itself takes are `reached`; an exhaustive observer also sees the
/// rest, where a value without text is told through attributeError and changes nothing. On the
/// walk's own path such a value ends the walk: attributeError, then failed.

using cppmicroservices::Any;
using cppmicroservices::AnyMap;

inline bool hasRequiredEntry(const FilterTable& filterTable) {
  return std::any_of(filterTable.begin(), filterTable.end(),
                     [](const FilterTable::value_type& entry) { return entry.second.second; });
}

/// The text that Any::ToString gives for `value`. A string's text is the string itself, so it is
/// read in place instead of being copied through a stream; `storage` holds any other conversion.
inline std::string_view textOf(const Any& value, std::string& storage) {
  if (value.Type() == typeid(std::string)) {
    return cppmicroservices::ref_any_cast<std::string>(value);
  }
  storage = value.ToString();
  return storage;
}

/// Finds the table entries that judge an element's attributes, comparing names as the element's
/// own map does: exactly for maps that compare exactly, without letter case for maps that ignore
/// it (a manifest's), where "EDITION" is the table's "edition".
class TableNames {
public:
  TableNames(const AnyMap& element, const FilterTable& filterTable)
      : m_table(filterTable),
        m_foldsCase(element.GetType() == cppmicroservices::any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS) {
    if (!m_foldsCase) {
      return;
    }
    // Each table name is looked up through the element's map, which answers with its own
    // spelling of the name; several table names may lead to one attribute.
    for (const auto& entry : m_table) {
      const auto found = element.find(entry.first);
      if (found != element.end()) {
        m_shared.emplace_back(found->first, &entry);
      }
    }
  }

  /// Calls `judge` with each table entry for the element's attribute `key`, or once with nullptr
  /// when the table has none.
  template <class Judge> void forEach(const std::string& key, Judge&& judge) const {
    if (!m_foldsCase) {
      const auto found = m_table.find(key);
      judge(found != m_table.end() ? &*found : nullptr);
      return;
    }
    bool any = false;
    for (const auto& [name, entry] : m_shared) {
      if (name == key) {
        judge(entry);
        any = true;
      }
    }
    if (!any) {
      judge(nullptr);
    }
  }

private:
  const FilterTable& m_table;
  const bool m_foldsCase;
  std::vector<std::pair<std::string_view, const FilterTable::value_type*>> m_shared;
};

/// The first required attribute of the table (in its iteration order) that the element carries,
/// by the element map's own key comparison; `anyRequired` tells whether the table requires any.
inline const std::string* requiredPresent(const AnyMap& element, const FilterTable& filterTable,
                                          bool& anyRequired) {
  anyRequired = false;
  for (const auto& [key, expected] : filterTable) {
    if (!expected.second) {
      continue;
    }
    if (element.count(key) != 0) {
      return &key;
    }
    anyRequired = true;
  }
  return nullptr;
}

/// The value test. Each value is converted before its key is looked up, so a value that cannot be
/// converted fails the judgement whether or not the table knows its key. checkFilter stops at the
/// first difference; an exhaustive observer sees the rest as unreached.
template <class Observer>
bool valuesAgree(std::size_t index, const AnyMap& element, const FilterTable& filterTable, Observer& observer,
                 bool reached) {
  bool agree = true;
  std::string storage;
  const TableNames names(element, filterTable);
  for (const auto& attribute : element) {
    // Named, not bound: the judging lambda below captures the name.
    const std::string& key = attribute.first;
    const Any& value = attribute.second;
    const bool onPath = reached && agree;
    if (!onPath && !Observer::exhaustive) {
      break;
    }
    std::string_view text;
    try {
      text = textOf(value, storage);
    } catch (const std::exception& error) {
      observer.attributeError(index, key, error.what(), onPath);
      if (onPath) {
        throw;
      }
      continue;
    } catch (...) {
      observer.attributeError(index, key, "unknown error", onPath);
      if (onPath) {
        throw;
      }
      continue;
    }
    names.forEach(key, [&](const FilterTable::value_type* entry) {
      observer.attribute(index, key, text, entry, onPath);
      if (entry != nullptr && text != entry->second.first) {
        agree = false;
      }
    });
  }
  return agree;
}

template <class Observer>
bool walkElements(const std::vector<Any>& elements, const FilterTable& filterTable, Observer& observer) {
  bool matched = false;
  for (std::size_t index = 0; index < elements.size(); ++index) {
    const Any& element = elements[index];
    const bool reached = !matched;
    if (element.Type() != typeid(AnyMap)) {
      observer.skipped(index, element, reached);
      continue;
    }
    const auto& map = cppmicroservices::ref_any_cast<AnyMap>(element);
    observer.element(index, element, reached);
    if (!valuesAgree(index, map, filterTable, observer, reached)) {
      observer.differs(index, reached);
      continue;
    }
    bool anyRequired = false;
    const std::string* present = requiredPresent(map, filterTable, anyRequired);
    observer.required(index, present, reached);
    if (present != nullptr || !anyRequired) {
      observer.matched(index, reached);
      matched = true;
      if (!Observer::exhaustive) {
        return true;
      }
    }
  }
  if (!matched) {
    observer.noMatch();
  }
  return matched;
}

/// checkFilter's answer for `filters` and `filterTable`, with every step told to `observer`.
template <class Observer>
bool walkFilter(const Any& filters, const FilterTable& filterTable, Observer& observer) {
  try {
    if (filters.Type() != typeid(std::vector<Any>)) {
      if (!filters.Empty()) {
        observer.wrongKind(filters);
      }
      const bool required = hasRequiredEntry(filterTable);
      observer.absent(required);
      return !required;
    }
    observer.list(filters);
    return walkElements(cppmicroservices::ref_any_cast<std::vector<Any>>(filters), filterTable, observer);
  } catch (const std::exception& error) {
    observer.failed(error.what());
    return true;
  } catch (...) {
    observer.failed("unknown error");
    return true;
  }
}

} // namespace relay::us_container::detail

#include <relay/us_container/inspection.h>

#include "filter/filter_walk.h"

#include <cppmicroservices/AnyMap.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace relay::us_container {

namespace {

using cppmicroservices::Any;

// A string that both frameworks write alike: only its quotes and backslashes escaped.
bool plainString(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

template <class Integer> bool appendInteger(std::string& out, const Any& value) {
  if (value.Type() != typeid(Integer)) {
    return false;
  }
  out += std::to_string(cppmicroservices::ref_any_cast<Integer>(value));
  return true;
}

// Appends the text Any::ToJSON(false) gives, written here for the kinds filter lists are made of
// (each framework makes a stream for every nested value), and by ToJSON for any other kind.
void appendJson(std::string& out, const Any& value) {
  const auto& type = value.Type();
  if (type == typeid(void)) {
    out += "null";
  } else if (type == typeid(std::string) && plainString(cppmicroservices::ref_any_cast<std::string>(value))) {
    out += '"';
    for (const char c : cppmicroservices::ref_any_cast<std::string>(value)) {
      if (c == '"' || c == '\\') {
        out += '\\';
      }
      out += c;
    }
    out += '"';
  } else if (type == typeid(bool)) {
    out += cppmicroservices::ref_any_cast<bool>(value) ? "true" : "false";
  } else if (type == typeid(std::vector<Any>)) {
    const auto& elements = cppmicroservices::ref_any_cast<std::vector<Any>>(value);
    out += '[';
    for (auto element = elements.begin(); element != elements.end(); ++element) {
      if (element != elements.begin()) {
        out += ',';
      }
      appendJson(out, *element);
    }
    out += ']';
  } else if (type == typeid(cppmicroservices::AnyMap)) {
    const auto& map = cppmicroservices::ref_any_cast<cppmicroservices::AnyMap>(value);
    out += '{';
    for (auto member = map.begin(); member != map.end(); ++member) {
      if (member != map.begin()) {
        out += ", ";
      }
      out += '"';
      out += member->first;
      out += "\" : ";
      appendJson(out, member->second);
    }
    out += '}';
  } else if (!appendInteger<int>(out, value) && !appendInteger<long>(out, value) &&
             !appendInteger<long long>(out, value) && !appendInteger<unsigned>(out, value) &&
             !appendInteger<unsigned long>(out, value) && !appendInteger<unsigned long long>(out, value)) {
    out += value.ToJSON(false);
  }
}

// Any::ToJSON text; a value that cannot be written that way shows its plain text instead.
std::string jsonText(const Any& value) {
  try {
    std::string text;
    appendJson(text, value);
    return text;
  } catch (const std::exception&) {
    return value.ToStringNoExcept();
  }
}

// Records every step of the walk, those checkFilter stops before included.
class ExplainingObserver {
public:
  static constexpr bool exhaustive = true;

  explicit ExplainingObserver(FilterExplanation& explanation) : m_explanation(explanation) {}

  void wrongKind(const cppmicroservices::Any&) { m_explanation.list = FilterExplanation::List::wrongKind; }
  void absent(bool requiredMissing) {
    m_explanation.outcome = requiredMissing ? FilterExplanation::Outcome::absentRequiredMissing
                                            : FilterExplanation::Outcome::absentNothingRequired;
  }
  void list(const cppmicroservices::Any&) { m_explanation.list = FilterExplanation::List::list; }
  void skipped(std::size_t index, const cppmicroservices::Any& value, bool reached) {
    ElementExplanation& element = add(index, value, reached);
    element.verdict = ElementExplanation::Verdict::skipped;
  }
  void element(std::size_t index, const cppmicroservices::Any& value, bool reached) {
    add(index, value, reached).verdict = ElementExplanation::Verdict::matches;
    m_differed = false;
  }
  void attribute(std::size_t, const std::string& key, std::string_view text,
                 const FilterTable::value_type* entry, bool reached) {
    AttributeExplanation attribute;
    attribute.name = key;
    attribute.value = std::string(text);
    attribute.reached = reached;
    if (entry == nullptr) {
      attribute.verdict = AttributeVerdict::notInTable;
    } else {
      attribute.tableName = entry->first;
      attribute.wanted = entry->second.first;
      attribute.verdict = text == entry->second.first ? AttributeVerdict::agrees : AttributeVerdict::differs;
      m_differed = m_differed || attribute.verdict == AttributeVerdict::differs;
    }
    current().attributes.push_back(std::move(attribute));
  }
  void attributeError(std::size_t, const std::string& key, const char* what, bool reached) {
    AttributeExplanation attribute;
    attribute.name = key;
    attribute.error = what;
    attribute.verdict = AttributeVerdict::error;
    attribute.reached = reached;
    current().attributes.push_back(std::move(attribute));
    // A value without text makes the element's judgement fail unless a difference came first.
    if (!m_differed) {
      current().verdict = ElementExplanation::Verdict::error;
    }
  }
  void differs(std::size_t, bool) {
    if (current().verdict != ElementExplanation::Verdict::error) {
      current().verdict = ElementExplanation::Verdict::differs;
    }
  }
  void required(std::size_t, const std::string* present, bool) {
    if (current().verdict == ElementExplanation::Verdict::error) {
      return;
    }
    if (present != nullptr) {
      current().requiredPresent = *present;
    } else if (!m_explanation.requiredNames.empty()) {
      current().verdict = ElementExplanation::Verdict::requiredMissing;
    }
  }
  void matched(std::size_t index, bool first) {
    if (current().verdict == ElementExplanation::Verdict::error) {
      return;
    }
    current().verdict = ElementExplanation::Verdict::matches;
    if (first) {
      m_explanation.matchedElement = index;
      m_explanation.outcome = FilterExplanation::Outcome::matched;
    }
  }
  void noMatch() { m_explanation.outcome = FilterExplanation::Outcome::noElementMatched; }
  void failed(const char* what) {
    m_explanation.outcome = FilterExplanation::Outcome::error;
    m_explanation.matchedElement.reset();
    m_explanation.error = what;
  }

private:
  ElementExplanation& add(std::size_t index, const cppmicroservices::Any& value, bool reached) {
    ElementExplanation element;
    element.index = index;
    element.json = jsonText(value);
    element.reached = reached;
    m_explanation.elements.push_back(std::move(element));
    return m_explanation.elements.back();
  }
  ElementExplanation& current() { return m_explanation.elements.back(); }

  FilterExplanation& m_explanation;
  bool m_differed = false; // the current element has an attribute that differs
};

} // namespace

FilterExplanation explainFilter(const cppmicroservices::Any& filters, const FilterTable& filterTable) {
  FilterExplanation explanation;
  explanation.json = jsonText(filters);
  for (const auto& [key, expected] : filterTable) {
    if (expected.second) {
      explanation.requiredNames.push_back(key);
    }
  }
  std::sort(explanation.requiredNames.begin(), explanation.requiredNames.end());
  ExplainingObserver observer(explanation);
  explanation.passes = detail::walkFilter(filters, filterTable, observer);
  return explanation;
}

} // namespace relay::us_container

#include <relay/us_container/inspection.h>

#include "filter/filter_walk.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace relay::us_container {

namespace {

// Any::ToJSON text; a value that cannot be written that way shows its plain text instead.
std::string jsonText(const cppmicroservices::Any& value) {
  try {
    return value.ToJSON(false);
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

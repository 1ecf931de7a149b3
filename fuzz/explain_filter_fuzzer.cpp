// explainFilter against checkFilter over filter lists and tables made from the input, read as the
// check_filter target reads it: the explanation's answer must be checkFilter's, and the
// explanation must hold together (one entry per element, the deciding element a match).
#include "any_from_json.h"
#include "quiet_log.h"

#include <relay/us_container/inspection.h>

#include <cppmicroservices/Any.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using relay::us_container::ElementExplanation;
using relay::us_container::FilterExplanation;
using relay::us_container::FilterTable;

// Aborting makes the fuzzer record the input as a crash. Since this never returns, the checks in
// judge can rely on those before them.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "explainFilter: %s\n", what);
  std::abort();
}

// Takes checkFilter's answer as the reference and then tests the explanation against itself.
// Nothing is caught here, so an exception from either function also ends the run.
void judge(const cppmicroservices::Any& filters, const FilterTable& table) {
  const bool answer = relay::us_container::checkFilter(filters, table, "fuzz");
  const FilterExplanation explanation = relay::us_container::explainFilter(filters, table);
  if (explanation.passes != answer) {
    fail("disagrees with checkFilter");
  }
  const bool isList = filters.Type() == typeid(std::vector<cppmicroservices::Any>);
  if (isList != (explanation.list == FilterExplanation::List::list)) {
    fail("wrong kind of list");
  }
  // After an error the explanation may list fewer elements than the filter list holds, so the
  // counts are compared only for other outcomes.
  if (isList && explanation.outcome != FilterExplanation::Outcome::error &&
      explanation.elements.size() !=
          cppmicroservices::ref_any_cast<std::vector<cppmicroservices::Any>>(filters).size()) {
    fail("an element is missing");
  }
  if (explanation.matchedElement) {
    // The range check has to come before the element is looked up by this index below.
    if (explanation.outcome != FilterExplanation::Outcome::matched || !answer ||
        *explanation.matchedElement >= explanation.elements.size()) {
      fail("a match that does not hold");
    }
    const ElementExplanation& matched = explanation.elements[*explanation.matchedElement];
    if (matched.verdict != ElementExplanation::Verdict::matches || !matched.reached) {
      fail("the deciding element does not match");
    }
  } else if (explanation.outcome == FilterExplanation::Outcome::matched) {
    // The converse of the branch above: a matched outcome must name the element that decided it.
    fail("a match without its element");
  }
  for (const auto& element : explanation.elements) {
    // Only a match may stop the search early; with any other outcome each listed element must have
    // been reached.
    if (!element.reached && explanation.outcome != FilterExplanation::Outcome::matched) {
      fail("an element left unjudged without a match");
    }
    // With a match at index 2, a reached element at index 3 fails. Without a match, value_or
    // compares the index with itself, so the test cannot fire.
    if (element.reached && element.index > explanation.matchedElement.value_or(element.index)) {
      fail("an element judged past the match");
    }
  }
  (void)relay::us_container::toJson(explanation);
  (void)relay::us_container::toText(explanation, "  ");
}

} // namespace

// Runs once before the inputs; each call would register one more sink.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  relay::fuzz::enableDiscardedLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto document = relay::fuzz::parseOrDiscard(text);
  if (document.is_discarded()) {
    judge(cppmicroservices::Any(text), {});
    return 0;
  }
  // The array form needs an object in second place; otherwise the whole document, even an array,
  // is the filter list. A third element is ignored, as judge uses a fixed name.
  if (document.is_array() && document.size() >= 2 && document[1].is_object()) {
    judge(relay::fuzz::toAny(document[0]), relay::fuzz::toFilterTable(document[1]));
    return 0;
  }
  // Built once and reused for later inputs. The tables range from empty through one optional or
  // required entry to a mix of both.
  static const std::vector<FilterTable> tables{
      {},
      {{"os", {"linux", false}}},
      {{"os", {"linux", true}}},
      {{"edition", {"pro", true}}, {"os", {"linux", false}}, {"version", {"1", false}}},
  };
  const auto filters = relay::fuzz::toAny(document);
  for (const auto& table : tables) {
    judge(filters, table);
  }
  return 0;
}

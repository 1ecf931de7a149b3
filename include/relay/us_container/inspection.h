#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Any.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace relay::us_container {

/// How one attribute of a filter element compares with the table.
enum class AttributeVerdict {
  agrees,     ///< the table holds the attribute with this text
  differs,    ///< the table holds the attribute with another text
  notInTable, ///< the table does not hold the attribute; it is ignored
  error,      ///< the value has no text; checkFilter would have let the bundle pass on this error
};

struct AttributeExplanation {
  std::string name;      ///< the element's key
  std::string value;     ///< the value's Any::ToString text (empty on an error)
  std::string tableName; ///< the table key it was judged by (agrees, differs)
  std::string wanted;    ///< the table's expected text (agrees, differs)
  std::string error;     ///< the conversion's message (error)
  AttributeVerdict verdict = AttributeVerdict::notInTable;
  bool reached = true; ///< checkFilter's walk judged it (it stops at an element's first difference)
};

/// One element of a filter list.
struct ElementExplanation {
  enum class Verdict {
    matches,         ///< agrees on every shared attribute and carries a required one (if any is required)
    differs,         ///< an attribute differs
    requiredMissing, ///< agrees, but carries none of the table's required attributes
    skipped,         ///< not a map
    error,           ///< an attribute has no text
  };
  std::size_t index = 0;
  Verdict verdict = Verdict::skipped;
  std::string json;                             ///< the element's Any::ToJSON text
  std::vector<AttributeExplanation> attributes; ///< in the element map's own order
  std::string requiredPresent;                  ///< the required attribute found (matches)
  bool reached = true;                          ///< checkFilter's walk judged it (it ends at the first match)
};

/// The judgement of a filter list against a table, step by step, with the overall result that
/// checkFilter gives for the same arguments.
struct FilterExplanation {
  enum class List {
    list,      ///< a list of elements
    absent,    ///< no value
    wrongKind, ///< a value that is not a list; judged as an absent list
  };
  enum class Outcome {
    matched,               ///< an element matches
    noElementMatched,      ///< the list has no element that matches (an empty list included)
    absentNothingRequired, ///< absent or of the wrong kind, and the table requires nothing
    absentRequiredMissing, ///< absent or of the wrong kind, and the table requires an attribute
    error,                 ///< the judgement failed; the bundle or service passes
  };
  List list = List::absent;
  Outcome outcome = Outcome::absentNothingRequired;
  bool passes = true;
  std::string json;                          ///< the value's Any::ToJSON text ("null" when absent)
  std::vector<std::string> requiredNames;    ///< the table's required attributes, sorted
  std::vector<ElementExplanation> elements;  ///< every element, in list order
  std::optional<std::size_t> matchedElement; ///< the element that decided a match
  std::string error;                         ///< the failure's message (error)
};

/// Explains how checkFilter judges `filters` against `filterTable`; its `passes` is checkFilter's
/// answer for the same arguments. Writes nothing to the log; never throws but for lack of memory.
RELAY_US_CONTAINER_EXPORT FilterExplanation explainFilter(const cppmicroservices::Any& filters,
                                                          const FilterTable& filterTable);

/// The explanation as a JSON document.
RELAY_US_CONTAINER_EXPORT std::string toJson(const FilterExplanation& explanation, int indent = 2);

/// The explanation as lines for a person, each begun with `indent`: one per element and attribute.
RELAY_US_CONTAINER_EXPORT std::string toText(const FilterExplanation& explanation, const std::string& indent);

/// One property of a service or one manifest header, with the value the framework keeps.
struct PropertyView {
  std::string key;
  cppmicroservices::Any value;
};

struct BundleView {
  long id = 0;
  std::string symbolicName;
  std::string version;
  std::string location;
  std::string state;                        ///< as the framework's stream operator writes it
  std::optional<std::string> componentName; ///< the text of "ax.component.name", when present
  std::vector<std::string> recordedAs;      ///< the names under which the container recorded its location
  cppmicroservices::Any filters;            ///< "ax.relayFilters" (empty when absent)
  FilterExplanation filter;                 ///< `filters` judged against the snapshot's table
  std::vector<long> servicesInUse;          ///< service ids, ascending
  std::vector<PropertyView> manifest;       ///< the manifest's headers, in the framework's key order
};

struct ServiceView {
  long id = 0;
  std::vector<std::string> interfaces;  ///< "objectclass"
  std::vector<PropertyView> properties; ///< in the framework's key order
  long bundle = 0;                      ///< id of the registering bundle
  std::vector<long> usingBundles;       ///< ids, in the framework's order
  std::vector<std::string> heldAs;      ///< the names under which the container holds it
  /// The startup-load filters of its "ax" map judged against the snapshot's table; none when the
  /// service has no "ax" map (then the filtered load holds it without judging).
  std::optional<FilterExplanation> startupLoad;
};

/// The framework as one container sees it: the container's records as they were at one moment
/// (copied under its lock), the framework as read just after.
struct Snapshot {
  long containerBundle =
      -1; ///< id of the bundle whose context the container uses: the holder of its services
  std::vector<BundleView> bundles;             ///< every bundle of the framework, by id
  std::vector<ServiceView> services;           ///< every service of those bundles, by id
  std::vector<std::string> rememberedServices; ///< the names that held something, ascending
};

/// Takes the snapshot; the filter lists are judged against `filterTable`. Framework exceptions
/// leave the call.
RELAY_US_CONTAINER_EXPORT Snapshot takeSnapshot(const MicroServicesContainer& container,
                                                const FilterTable& filterTable);

/// The snapshot as one JSON document: {"containerBundle": id, "bundles": [...], "services": [...],
/// "rememberedServices": [...]}.
/// Values appear as JSON of their own kind (numbers, strings, lists, objects); a value of a kind
/// that JSON does not hold appears as its text.
RELAY_US_CONTAINER_EXPORT std::string toJson(const Snapshot& snapshot, int indent = 2);

/// One bundle as its entry of the snapshot's "bundles" (values cut at the depth the whole document
/// cuts them). With `withExplanationText`, the member "explanation" holds toText(bundle.filter, "").
RELAY_US_CONTAINER_EXPORT std::string toJson(const BundleView& bundle, int indent = 2,
                                             bool withExplanationText = false);

/// One service as its entry of the snapshot's "services".
RELAY_US_CONTAINER_EXPORT std::string toJson(const ServiceView& service, int indent = 2);

/// The bundle or service of the snapshot with that id; null when it has none.
RELAY_US_CONTAINER_EXPORT const BundleView* findBundle(const Snapshot& snapshot, long id);
RELAY_US_CONTAINER_EXPORT const ServiceView* findService(const Snapshot& snapshot, long id);

/// The snapshot as a Graphviz DOT digraph: one node per bundle (with its state), an edge from
/// each bundle to each bundle whose service it uses, labelled with the interfaces; the edges of the
/// services that the container holds, from the container's bundle, are drawn bold with the names
/// they are held under. A restart of a bundle touches every bundle with a path of edges to it.
RELAY_US_CONTAINER_EXPORT std::string toDot(const Snapshot& snapshot);

} // namespace relay::us_container

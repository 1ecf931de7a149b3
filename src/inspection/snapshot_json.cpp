#include <relay/us_container/inspection.h>

#include "inspection/any_writer.h"
#include "inspection/explanation_writers.h"
#include "inspection/json_text_writer.h"
#include "text/json_writer.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace relay::us_container {

namespace {

// Depths below the document's root, which decide where a deep value is cut.
constexpr int entryDepth = 2;
constexpr int memberDepth = entryDepth + 1;

// Writes the document straight from the snapshot, members in key order as a tree keyed in order
// would write them; each "...Bytes" member follows its own, as no other key falls between.
template <class Writer> class SnapshotWriter {
public:
  explicit SnapshotWriter(Writer& writer) : m_writer(writer), m_values(writer) {}

  void document(const Snapshot& snapshot, detail::StringOutput& output) {
    m_writer.StartObject();
    m_writer.Key("bundles");
    entries(snapshot.bundles, output, [this](const BundleView& bundle) { this->bundle(bundle, nullptr); });
    m_writer.Key("containerBundle");
    m_writer.Int64(snapshot.containerBundle);
    detail::writeStringsMember(m_writer, "rememberedServices", snapshot.rememberedServices);
    m_writer.Key("services");
    entries(snapshot.services, output, [this](const ServiceView& service) { this->service(service); });
    m_writer.EndObject();
  }

  void bundle(const BundleView& bundle, const std::string* explanationText) {
    m_writer.StartObject();
    m_writer.Key("componentName");
    if (bundle.componentName) {
      detail::writeString(m_writer, *bundle.componentName);
      if (!detail::isUtf8Text(*bundle.componentName)) {
        detail::writeBytesMember(m_writer, "componentName", *bundle.componentName);
      }
    } else {
      m_writer.Null();
    }
    if (explanationText != nullptr) {
      detail::writeStringMember(m_writer, "explanation", *explanationText);
    }
    m_writer.Key("filter");
    explanation(bundle.filter, memberDepth);
    m_values.member("filters", bundle.filters, entryDepth, 0);
    m_writer.Key("id");
    m_writer.Int64(bundle.id);
    detail::writeStringMember(m_writer, "location", bundle.location);
    m_writer.Key("manifest");
    properties(bundle.manifest);
    detail::writeStringsMember(m_writer, "recordedAs", bundle.recordedAs);
    m_writer.Key("servicesInUse");
    detail::writeIntegers(m_writer, bundle.servicesInUse);
    detail::writeStringMember(m_writer, "state", bundle.state);
    detail::writeStringMember(m_writer, "symbolicName", bundle.symbolicName);
    detail::writeStringMember(m_writer, "version", bundle.version);
    m_writer.EndObject();
  }

  void service(const ServiceView& service) {
    m_writer.StartObject();
    m_writer.Key("bundle");
    m_writer.Int64(service.bundle);
    detail::writeStringsMember(m_writer, "heldAs", service.heldAs);
    m_writer.Key("id");
    m_writer.Int64(service.id);
    detail::writeStringsMember(m_writer, "interfaces", service.interfaces);
    m_writer.Key("properties");
    properties(service.properties);
    m_writer.Key("startupLoad");
    if (service.startupLoad) {
      explanation(*service.startupLoad, memberDepth);
    } else {
      m_writer.Null();
    }
    m_writer.Key("usingBundles");
    detail::writeIntegers(m_writer, service.usingBundles);
    m_writer.EndObject();
  }

private:
  // An array of `list`, each entry written by `write`. Room is made from the size of the first
  // entries, so that the text grows about once rather than doubling (which takes up to three
  // times the document while it is copied).
  template <class Entry, class Write>
  void entries(const std::vector<Entry>& list, detail::StringOutput& output, Write write) {
    const std::size_t sample = std::min<std::size_t>(256, list.size());
    m_writer.StartArray();
    const std::size_t begun = output.written();
    for (std::size_t index = 0; index < list.size(); ++index) {
      write(list[index]);
      if (index + 1 == sample) {
        const std::size_t each = (output.written() - begun + sample - 1) / sample;
        const std::size_t left = list.size() - sample;
        output.reserve(each * left + each * left / 8 + 64);
      }
    }
    m_writer.EndArray();
  }

  void properties(const std::vector<PropertyView>& properties) {
    auto& members = m_values.scratch(memberDepth);
    for (const auto& property : properties) {
      members.push_back({&property.key, &property.value});
    }
    m_values.object(members, memberDepth, 0);
  }

  // The members written here are exactly those of explanationJson, which the tests compare with.
  void explanation(const FilterExplanation& explanation, int depth) {
    m_writer.StartObject();
    m_writer.Key("elements");
    m_writer.StartArray();
    for (const auto& element : explanation.elements) {
      this->element(element, depth + 2);
    }
    m_writer.EndArray();
    if (explanation.outcome == FilterExplanation::Outcome::error) {
      detail::writeStringMember(m_writer, "error", explanation.error);
    }
    m_json.member(m_writer, "json", explanation.json, depth + 1);
    m_writer.Key("list");
    m_writer.String(detail::name(explanation.list));
    m_writer.Key("matchedElement");
    if (explanation.matchedElement) {
      m_writer.Uint64(*explanation.matchedElement);
    } else {
      m_writer.Null();
    }
    m_writer.Key("outcome");
    m_writer.String(detail::name(explanation.outcome));
    m_writer.Key("passes");
    m_writer.Bool(explanation.passes);
    detail::writeStringsMember(m_writer, "requiredNames", explanation.requiredNames);
    m_writer.EndObject();
  }

  void element(const ElementExplanation& element, int depth) {
    m_writer.StartObject();
    m_writer.Key("attributes");
    m_writer.StartArray();
    for (const auto& attribute : element.attributes) {
      this->attribute(attribute);
    }
    m_writer.EndArray();
    m_writer.Key("index");
    m_writer.Uint64(element.index);
    m_json.member(m_writer, "json", element.json, depth + 1);
    m_writer.Key("reached");
    m_writer.Bool(element.reached);
    if (!element.requiredPresent.empty()) {
      detail::writeStringMember(m_writer, "requiredPresent", element.requiredPresent);
    }
    m_writer.Key("verdict");
    m_writer.String(detail::name(element.verdict));
    m_writer.EndObject();
  }

  void attribute(const AttributeExplanation& attribute) {
    m_writer.StartObject();
    if (attribute.verdict == AttributeVerdict::error) {
      detail::writeStringMember(m_writer, "error", attribute.error);
    }
    detail::writeStringMember(m_writer, "name", attribute.name);
    m_writer.Key("reached");
    m_writer.Bool(attribute.reached);
    const bool judged =
        attribute.verdict == AttributeVerdict::agrees || attribute.verdict == AttributeVerdict::differs;
    if (judged) {
      detail::writeStringMember(m_writer, "tableName", attribute.tableName);
    }
    if (attribute.verdict != AttributeVerdict::error) {
      detail::writeStringMember(m_writer, "value", attribute.value);
    }
    m_writer.Key("verdict");
    m_writer.String(detail::name(attribute.verdict));
    if (judged) {
      detail::writeStringMember(m_writer, "wanted", attribute.wanted);
    }
    m_writer.EndObject();
  }

  Writer& m_writer;
  detail::AnyWriter<Writer> m_values;
  detail::JsonTextWriter m_json;
};

} // namespace

std::string toJson(const Snapshot& snapshot, int indent) {
  return detail::writtenJson(indent, [&snapshot](auto& writer, detail::StringOutput& output) {
    SnapshotWriter<std::remove_reference_t<decltype(writer)>>(writer).document(snapshot, output);
  });
}

std::string toJson(const BundleView& bundle, int indent, bool withExplanationText) {
  const std::string text = withExplanationText ? toText(bundle.filter, "") : std::string();
  return detail::writtenJson(indent, [&](auto& writer) {
    SnapshotWriter<std::remove_reference_t<decltype(writer)>>(writer).bundle(
        bundle, withExplanationText ? &text : nullptr);
  });
}

std::string toJson(const ServiceView& service, int indent) {
  return detail::writtenJson(indent, [&service](auto& writer) {
    SnapshotWriter<std::remove_reference_t<decltype(writer)>>(writer).service(service);
  });
}

const BundleView* findBundle(const Snapshot& snapshot, long id) {
  const auto found =
      std::lower_bound(snapshot.bundles.begin(), snapshot.bundles.end(), id,
                       [](const BundleView& bundle, long wanted) { return bundle.id < wanted; });
  return found != snapshot.bundles.end() && found->id == id ? &*found : nullptr;
}

const ServiceView* findService(const Snapshot& snapshot, long id) {
  const auto found =
      std::lower_bound(snapshot.services.begin(), snapshot.services.end(), id,
                       [](const ServiceView& service, long wanted) { return service.id < wanted; });
  return found != snapshot.services.end() && found->id == id ? &*found : nullptr;
}

} // namespace relay::us_container

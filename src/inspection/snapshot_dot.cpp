#include <relay/us_container/inspection.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace relay::us_container {

namespace {

// A DOT string literal: quotes and backslashes escaped, line breaks as DOT's own "\n".
std::string dotString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string nodeId(long bundle) {
  return "bundle_" + std::to_string(bundle);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const auto& part : parts) {
    text += (text.empty() ? "" : separator) + part;
  }
  return text;
}

} // namespace

std::string toDot(const Snapshot& snapshot) {
  std::ostringstream out;
  out << "digraph bundles {\n"
      << "  rankdir=LR;\n"
      << "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
      << "  edge [fontname=\"Helvetica\", fontsize=10];\n";
  for (const auto& bundle : snapshot.bundles) {
    std::string label = bundle.symbolicName;
    if (bundle.componentName && *bundle.componentName != bundle.symbolicName) {
      label += " (" + *bundle.componentName + ")";
    }
    label += "\n#" + std::to_string(bundle.id) + " " + bundle.state;
    if (!bundle.recordedAs.empty()) {
      label += "\nrecorded as " + joined(bundle.recordedAs, ", ");
    }
    out << "  " << nodeId(bundle.id) << " [label=" << dotString(label);
    if (bundle.state != "ACTIVE") {
      out << ", style=\"rounded,dashed\", color=gray40, fontcolor=gray40";
    }
    out << "];\n";
  }

  // One edge per user and provider, labelled with the interfaces of every service it uses there.
  struct Edge {
    std::vector<std::string> labels;
    bool held = false;
  };
  std::map<std::pair<long, long>, Edge> edges;
  for (const auto& service : snapshot.services) {
    const std::string interfaces = joined(service.interfaces, ", ");
    for (const long user : service.usingBundles) {
      Edge& edge = edges[{user, service.bundle}];
      if (user == snapshot.containerBundle && !service.heldAs.empty()) {
        edge.labels.push_back(interfaces + "\nheld as " + joined(service.heldAs, ", "));
        edge.held = true;
      } else {
        edge.labels.push_back(interfaces);
      }
    }
  }
  for (const auto& [ends, edge] : edges) {
    out << "  " << nodeId(ends.first) << " -> " << nodeId(ends.second)
        << " [label=" << dotString(joined(edge.labels, "\n"));
    if (edge.held) {
      out << ", penwidth=2, color=blue4, fontcolor=blue4";
    }
    out << "];\n";
  }
  out << "}\n";
  return out.str();
}

} // namespace relay::us_container

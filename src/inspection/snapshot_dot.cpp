#include <relay/us_container/inspection.h>
#include <relay/us_container/output_text.h>

#include "text/utf8.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace relay::us_container {

namespace {

// Graphviz refuses a quoted string of 16 384 bytes or more; pieces joined by "+" make one string.
constexpr std::size_t dotPieceBytes = 4096;

// A DOT string literal: quotes and backslashes escaped, line breaks as DOT's own "\n", and other
// control characters (NUL among them, which Graphviz refuses) and bytes that are not UTF-8 shown
// as \xHH, long text in pieces.
std::string dotString(const std::string& text) {
  std::string out = "\"";
  std::size_t piece = 0;
  const auto append = [&](const std::string& part) {
    if (piece + part.size() > dotPieceBytes) {
      out += "\" + \"";
      piece = 0;
    }
    out += part;
    piece += part.size();
  };
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '"' || c == '\\') {
      append(std::string{'\\', c});
      ++at;
    } else if (c == '\n') {
      append("\\n");
      ++at;
    } else {
      // printableText shows a control character or stray byte as \xHH, which DOT needs with its
      // backslash escaped; everything else it keeps.
      const std::size_t length = std::max<std::size_t>(detail::utf8SequenceAt(text, at), 1);
      const std::string shown = printableText(std::string_view(text).substr(at, length));
      append(shown.size() > 1 && shown[0] == '\\' ? "\\" + shown : shown);
      at += length;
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
  // The running service component runtime makes the components of every active bundle whose
  // manifest has an "scr" section: a tie that no service use shows, as it registers their services
  // through the bundles' own contexts.
  const auto runtime =
      std::find_if(snapshot.bundles.begin(), snapshot.bundles.end(), [](const BundleView& bundle) {
        return bundle.symbolicName == "declarative_services" && bundle.state == "ACTIVE";
      });
  if (runtime != snapshot.bundles.end()) {
    for (const auto& bundle : snapshot.bundles) {
      const bool components = std::any_of(bundle.manifest.begin(), bundle.manifest.end(),
                                          [](const PropertyView& header) { return header.key == "scr"; });
      if (components && bundle.state == "ACTIVE") {
        out << "  " << nodeId(runtime->id) << " -> " << nodeId(bundle.id)
            << " [label=\"runs its components\", style=dotted];\n";
      }
    }
  }
  out << "}\n";
  return out.str();
}

} // namespace relay::us_container

#pragma once

#include <mutex>
#include <string>

namespace relay::us_container::console {

/// Renders DOT text as SVG with Graphviz's library in this process. Graphviz is not thread-safe,
/// so one rendering runs at a time.
class GraphSvg {
public:
  /// Whether the console was built with Graphviz; without it render() throws.
  static const bool available;

  /// Throws std::runtime_error when Graphviz cannot read or lay out the graph.
  std::string render(const std::string& dot);

private:
  std::mutex m_mutex;
};

} // namespace relay::us_container::console

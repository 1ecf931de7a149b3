#include "console/graph_svg.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <memory>
#include <stdexcept>

namespace relay::us_container::console {

namespace {

struct ContextClose {
  void operator()(GVC_t* context) const noexcept { gvFreeContext(context); }
};
struct GraphClose {
  void operator()(Agraph_t* graph) const noexcept { agclose(graph); }
};

} // namespace

std::string GraphSvg::render(const std::string& dot) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Graphviz writes its complaints to stderr unless told to keep them.
  agseterr(AGMAX);
  const std::unique_ptr<GVC_t, ContextClose> context(gvContext());
  if (!context) {
    throw std::runtime_error("Graphviz did not start");
  }
  const std::unique_ptr<Agraph_t, GraphClose> graph(agmemread(dot.c_str()));
  if (!graph) {
    throw std::runtime_error("Graphviz could not read the graph");
  }
  if (gvLayout(context.get(), graph.get(), "dot") != 0) {
    throw std::runtime_error("Graphviz could not lay out the graph");
  }
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(context.get(), graph.get(), "svg", &data, &length);
  std::string svg;
  if (rendered == 0 && data != nullptr) {
    svg.assign(data, length);
  }
  gvFreeRenderData(data);
  gvFreeLayout(context.get(), graph.get());
  if (rendered != 0) {
    throw std::runtime_error("Graphviz could not render the graph as SVG");
  }
  return svg;
}

} // namespace relay::us_container::console

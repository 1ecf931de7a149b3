#include "console/graph_svg.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <graphviz/gvplugin.h>

#include <array>
#include <memory>
#include <stdexcept>

// The two plugins the console needs, linked in: the dot layout and the core SVG writer. Without
// Graphviz's other plugins no configuration is read and no font library runs; text is measured by
// Graphviz's own estimate, which an SVG viewer renders alike.
extern "C" {
// NOLINTNEXTLINE(readability-identifier-naming): Graphviz's own names
extern gvplugin_library_t gvplugin_core_LTX_library;
// NOLINTNEXTLINE(readability-identifier-naming): Graphviz's own names
extern gvplugin_library_t gvplugin_dot_layout_LTX_library;
}

namespace relay::us_container::console {

namespace {

struct ContextClose {
  void operator()(GVC_t* context) const noexcept { gvFreeContext(context); }
};
struct GraphClose {
  void operator()(Agraph_t* graph) const noexcept { agclose(graph); }
};

} // namespace

const bool GraphSvg::available = true;

std::string GraphSvg::render(const std::string& dot) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Graphviz writes its complaints to stderr unless told to keep them.
  agseterr(AGMAX);
  static const std::array<lt_symlist_t, 3> builtins{
      {{"gvplugin_core_LTX_library", &gvplugin_core_LTX_library},
       {"gvplugin_dot_layout_LTX_library", &gvplugin_dot_layout_LTX_library},
       {nullptr, nullptr}}};
  const std::unique_ptr<GVC_t, ContextClose> context(gvContextPlugins(builtins.data(), 0));
  if (!context) {
    throw std::runtime_error("Graphviz did not start");
  }
  const std::unique_ptr<Agraph_t, GraphClose> graph(agmemread(dot.c_str()));
  if (!graph) {
    throw std::runtime_error("Graphviz could not read the graph");
  }
  // Graphviz measures text here by its own tables, while a browser draws "Helvetica" in whatever
  // sans face it has, often a wider one, and labels overflow their boxes. A monospace face is
  // drawn at the measured width wherever it comes from.
  char fontname[] = "fontname";
  char monospace[] = "Courier";
  char none[] = "";
  for (Agnode_t* node = agfstnode(graph.get()); node != nullptr; node = agnxtnode(graph.get(), node)) {
    agsafeset(node, fontname, monospace, none);
    for (Agedge_t* edge = agfstout(graph.get(), node); edge != nullptr; edge = agnxtout(graph.get(), edge)) {
      agsafeset(edge, fontname, monospace, none);
    }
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

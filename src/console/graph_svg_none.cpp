#include "console/graph_svg.h"

#include <stdexcept>

namespace relay::us_container::console {

const bool GraphSvg::available = false;

std::string GraphSvg::render(const std::string&) {
  throw std::runtime_error("this console was built without Graphviz");
}

} // namespace relay::us_container::console

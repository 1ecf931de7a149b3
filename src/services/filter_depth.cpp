#include "services/filter_depth.h"

#include <stdexcept>
#include <vector>

namespace relay::us_container::detail {

void requireFilterDepthWithinLimit(const std::string& filter) {
  // Only an operator opens a level; a filter without one, such as a service id filter, is shallow.
  if (filter.find_first_of("&|!") == std::string::npos) {
    return;
  }
  // One entry per open parenthesis: whether it opened an operator. A backslash escapes the
  // character after it, as in a filter's values.
  std::vector<bool> open;
  std::size_t depth = 0;
  for (std::size_t index = 0; index < filter.size(); ++index) {
    const char c = filter[index];
    if (c == '\\') {
      ++index;
    } else if (c == '(') {
      std::size_t next = index + 1;
      while (next < filter.size() && filter[next] == ' ') {
        ++next;
      }
      const bool isOperator =
          next < filter.size() && (filter[next] == '&' || filter[next] == '|' || filter[next] == '!');
      open.push_back(isOperator);
      if (isOperator && ++depth > kMaxFilterDepth) {
        throw std::invalid_argument("the filter nests deeper than " + std::to_string(kMaxFilterDepth) +
                                    " levels");
      }
    } else if (c == ')' && !open.empty()) {
      if (open.back()) {
        --depth;
      }
      open.pop_back();
    }
  }
}

} // namespace relay::us_container::detail

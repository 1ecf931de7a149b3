// checkFilter over filter lists and tables made from the input. The input is JSON: an array
// [filters, table, name] gives all three; anything else is the filter list, judged against a few
// fixed tables; input that is not JSON is judged as a string value. checkFilter must never let an
// exception out.
#include "any_from_json.h"
#include "quiet_log.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using relay::us_container::FilterTable;

void judge(const cppmicroservices::Any& filters, const FilterTable& table, const std::string& name) {
  try {
    relay::us_container::checkFilter(filters, table, name);
  } catch (...) {
    std::fprintf(stderr, "checkFilter let an exception out\n");
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  relay::fuzz::enableDiscardedLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto document = relay::fuzz::parseOrDiscard(text);
  if (document.is_discarded()) {
    judge(cppmicroservices::Any(text), {}, "fuzz");
    return 0;
  }
  if (document.is_array() && document.size() >= 2 && document[1].is_object()) {
    const std::string name =
        document.size() > 2 && document[2].is_string() ? document[2].get<std::string>() : "fuzz";
    judge(relay::fuzz::toAny(document[0]), relay::fuzz::toFilterTable(document[1]), name);
    return 0;
  }
  static const std::vector<FilterTable> tables{
      {},
      {{"os", {"linux", false}}},
      {{"os", {"linux", true}}},
      {{"edition", {"pro", true}}, {"os", {"linux", false}}, {"version", {"1", false}}},
  };
  const auto filters = relay::fuzz::toAny(document);
  for (const auto& table : tables) {
    judge(filters, table, "fuzz");
  }
  return 0;
}

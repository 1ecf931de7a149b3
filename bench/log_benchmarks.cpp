#include "log_benchmarks.h"

#include "support/measure.h"

#include "core/log.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/log.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <boost/log/core/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

namespace relay::bench {

namespace {

const std::string kChannel = "relay::us_container";

/// Takes every record and keeps nothing, so that enabled logging costs what composing and
/// pushing a record costs.
class DiscardingBackend final
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  void consume(const boost::log::record_view&) {}
};

/// The channel's mask set for one run; a sink that discards while severities are enabled.
class ChannelSetting {
public:
  explicit ChannelSetting(int mask) : m_previous(bedrock::log::channel_mask(kChannel)) {
    bedrock::log::set_channel_mask(kChannel, mask);
    if ((mask & bedrock::log::severity::trace) != 0) {
      m_sink = boost::make_shared<boost::log::sinks::synchronous_sink<DiscardingBackend>>();
      boost::log::core::get()->add_sink(m_sink);
    }
  }
  ~ChannelSetting() {
    if (m_sink) {
      boost::log::core::get()->remove_sink(m_sink);
    }
    bedrock::log::set_channel_mask(kChannel, m_previous);
  }
  ChannelSetting(const ChannelSetting&) = delete;
  ChannelSetting& operator=(const ChannelSetting&) = delete;

private:
  int m_previous;
  boost::shared_ptr<boost::log::sinks::synchronous_sink<DiscardingBackend>> m_sink;
};

/// `count` elements of {os, arch}, as the framework reads them from a manifest; only the last
/// passes the table of filterTable(), so the walk visits them all.
cppmicroservices::Any filterList(std::int64_t count) {
  using cppmicroservices::Any;
  using cppmicroservices::AnyMap;
  std::vector<Any> elements;
  for (std::int64_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    elements.emplace_back(
        AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS,
               {{"os", Any(std::string(last ? "linux" : "windows"))}, {"arch", Any(std::string("x86_64"))}}));
  }
  return Any(elements);
}

us_container::FilterTable filterTable() {
  return us_container::FilterTable{{"os", {"linux", false}}, {"arch", {"x86_64", true}}};
}

void checkFilterRun(benchmark::State& state, int mask) {
  const auto list = filterList(state.range(0));
  const auto table = filterTable();
  const std::string name = "12345";
  const ChannelSetting setting(mask);
  for (auto _ : state) {
    benchmark::DoNotOptimize(us_container::checkFilter(list, table, name));
  }
  state.counters["items"] = static_cast<double>(state.range(0));
}

} // namespace

void registerLogBenchmarks() {
  registerSingle("checkFilter, log off", [](benchmark::State& state) { checkFilterRun(state, 0); }, {10});
  registerSingle("checkFilter, log on",
                 [](benchmark::State& state) { checkFilterRun(state, bedrock::log::severity::all); }, {10});
  // The container's logging helper on a logger of the container's channel, whose mask it shares.
  registerSingle("disabled log message",
                 [](benchmark::State& state) {
                   bedrock::log::basic_diagnostic_logger<char> logger(kChannel);
                   const ChannelSetting setting(bedrock::log::default_mask);
                   const std::string name = "component_0001";
                   for (auto _ : state) {
                     us_container::detail::logTo(logger, bedrock::log::severity::trace,
                                                 "Starting bundle: ", name);
                     benchmark::ClobberMemory();
                   }
                   state.counters["items"] = 1;
                 },
                 {1});
}

} // namespace relay::bench

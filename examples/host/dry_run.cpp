#include "dry_run.h"

#include <bedrock/install.h>
#include <bedrock/log.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <mutex>
#include <vector>

namespace example_host {

namespace {

const std::string channel = "relay::us_container";

// Collects the filter evaluation's records while one bundle is judged.
class ReasonCollector
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  void consume(const boost::log::record_view& record) {
    lines.push_back(boost::log::extract_or_default<std::string>("Message", record, std::string()));
  }
  std::vector<std::string> lines;
};

// Adds the collecting sink and enables every severity of the channel for its lifetime.
class ReasonCapture {
public:
  ReasonCapture() : m_previousMask(bedrock::log::channel_mask(channel)) {
    m_sink = boost::make_shared<boost::log::sinks::synchronous_sink<ReasonCollector>>();
    m_sink->set_filter(boost::log::expressions::attr<std::string>("Channel") == channel);
    boost::log::core::get()->add_sink(m_sink);
    bedrock::log::set_channel_mask(channel, bedrock::log::severity::all);
  }
  ~ReasonCapture() {
    boost::log::core::get()->remove_sink(m_sink);
    bedrock::log::set_channel_mask(channel, m_previousMask);
  }
  ReasonCapture(const ReasonCapture&) = delete;
  ReasonCapture& operator=(const ReasonCapture&) = delete;

  std::vector<std::string> take() {
    auto backend = m_sink->locked_backend();
    return std::exchange(backend->lines, {});
  }

private:
  int m_previousMask;
  boost::shared_ptr<boost::log::sinks::synchronous_sink<ReasonCollector>> m_sink;
};

} // namespace

void dryRun(const std::string& directory, const relay::us_container::FilterTable& table, std::ostream& out) {
  ReasonCapture capture;
  for (const auto& bundle : bedrock::cppmicroservices::install(kit::filesystem::path(directory))) {
    const auto& headers = bundle.GetHeaders();
    const auto name = headers.AtCompoundKey("ax.component.name", cppmicroservices::Any());
    if (name.Empty()) {
      out << bundle.GetSymbolicName() << ": would fail the filtered start (no ax.component.name)\n";
      continue;
    }
    const std::string componentName = name.ToStringNoExcept();
    const bool passes = relay::us_container::checkFilter(
        headers.AtCompoundKey("ax.relayFilters", cppmicroservices::Any()), table, componentName);
    out << bundle.GetSymbolicName() << " (" << componentName
        << "): " << (passes ? "would start" : "would skip") << "\n";
    for (const auto& line : capture.take()) {
      out << "    " << line << "\n";
    }
  }
}

} // namespace example_host

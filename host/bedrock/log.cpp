#include <bedrock/log.h>

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>

#include <map>
#include <mutex>

namespace bedrock::log {

namespace {

/// One mask cell per channel name. Loggers share their channel's cell, so a mask set by name
/// reaches loggers made before and after, and a logger destroyed late (at library unload)
/// only drops its own reference.
class mask_registry {
public:
  std::shared_ptr<std::atomic<int>> cell(const std::string& channel) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto& cell = m_cells[channel];
    if (!cell) {
      cell = std::make_shared<std::atomic<int>>(default_mask);
    }
    return cell;
  }

private:
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<std::atomic<int>>, std::less<>> m_cells;
};

mask_registry& registry() {
  static mask_registry instance;
  return instance;
}

} // namespace

std::string_view severity_name(int severity) noexcept {
  switch (severity) {
  case severity::trace:
    return "trace";
  case severity::info:
    return "info";
  case severity::warning:
    return "warning";
  case severity::error:
    return "error";
  default:
    return {};
  }
}

boost::shared_ptr<console_sink> add_console_sink(std::ostream& stream) {
  namespace expr = boost::log::expressions;
  auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
  backend->add_stream(boost::shared_ptr<std::ostream>(&stream, boost::null_deleter()));
  backend->auto_flush(true);
  auto sink = boost::make_shared<console_sink>(backend);
  sink->set_formatter(expr::stream << "[" << keywords::channel << "] [" << keywords::severity << "] "
                                   << expr::smessage);
  boost::log::core::get()->add_sink(sink);
  return sink;
}

void set_channel_mask(const std::string& channel, int mask) {
  detail::channel_mask_cell(channel)->store(mask, std::memory_order_relaxed);
}

int channel_mask(const std::string& channel) {
  return detail::channel_mask_cell(channel)->load(std::memory_order_relaxed);
}

namespace detail {

std::shared_ptr<std::atomic<int>> channel_mask_cell(const std::string& channel) {
  return registry().cell(channel);
}

} // namespace detail

} // namespace bedrock::log

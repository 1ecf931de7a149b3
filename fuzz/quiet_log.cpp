#include "quiet_log.h"

#include <bedrock/log.h>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>

namespace relay::fuzz {

namespace {

// Boost.Log writes to the console when no sink is registered; this one takes the records instead.
class DiscardingBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding> {
public:
  void consume(const boost::log::record_view&) {}
};

} // namespace

void enableDiscardedLogging() {
  bedrock::log::set_channel_mask("relay::us_container", bedrock::log::severity::all);
  boost::log::core::get()->add_sink(
      boost::make_shared<boost::log::sinks::synchronous_sink<DiscardingBackend>>());
}

} // namespace relay::fuzz

#include "watch/failure_event.h"

#include <bedrock/trust.h>

namespace relay::us_container::detail {

WatchEvent failureEvent(const std::string& file, const std::string& name, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const bedrock::untrusted_file& refusal) {
    return {WatchEvent::Kind::refused, file, name, refusal.what()};
  } catch (const std::exception& failure) {
    return {WatchEvent::Kind::failed, file, name, failure.what()};
  } catch (...) {
    return {WatchEvent::Kind::failed, file, name, "unknown error"};
  }
}

} // namespace relay::us_container::detail

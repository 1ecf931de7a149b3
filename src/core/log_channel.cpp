#include "core/log_channel.h"

#include <string>

namespace relay::us_container::detail {

bedrock::log::basic_diagnostic_logger<char> logChannel{std::string("relay::us_container")};

} // namespace relay::us_container::detail

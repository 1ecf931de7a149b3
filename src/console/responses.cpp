#include "console/responses.h"

#include "text/json_output.h"

#include <boost/beast/http/field.hpp>

#include <nlohmann/json.hpp>

#include <utility>

namespace relay::us_container::console {

namespace http = boost::beast::http;

Response makeResponse(unsigned version, bool keepAlive, http::status status, const std::string& contentType,
                      std::string body) {
  Response response{status, version};
  response.set(http::field::content_type, contentType);
  response.set("Content-Security-Policy", apiPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.set(http::field::cache_control, "no-store");
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Frame-Options", "DENY");
  response.keep_alive(keepAlive);
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

Response makeResponse(const Request& request, http::status status, const std::string& contentType,
                      std::string body) {
  return makeResponse(request.version(), request.keep_alive(), status, contentType, std::move(body));
}

Response errorResponse(unsigned version, bool keepAlive, http::status status, const std::string& message) {
  return makeResponse(version, keepAlive, status, "application/json",
                      detail::jsonOutputText({{"error", message}}, -1));
}

Response errorResponse(const Request& request, http::status status, const std::string& message) {
  return errorResponse(request.version(), request.keep_alive(), status, message);
}

} // namespace relay::us_container::console

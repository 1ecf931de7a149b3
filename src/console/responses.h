#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>

namespace relay::us_container::console {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

/// The policy of every answer but the page's: nothing may be loaded, framed or cached.
inline constexpr const char* apiPolicy = "default-src 'none'; frame-ancestors 'none'; base-uri 'none'";

/// An answer with the console's headers: the content security policy, nosniff, no caching, no
/// referrer, no framing. `version` and `keepAlive` follow the request's.
Response makeResponse(unsigned version, bool keepAlive, boost::beast::http::status status,
                      const std::string& contentType, std::string body);
Response makeResponse(const Request& request, boost::beast::http::status status,
                      const std::string& contentType, std::string body);
/// {"error": message} with `status`.
Response errorResponse(unsigned version, bool keepAlive, boost::beast::http::status status,
                       const std::string& message);
Response errorResponse(const Request& request, boost::beast::http::status status, const std::string& message);

} // namespace relay::us_container::console

#include "console/request_guard.h"

#include "console/token.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/field.hpp>

#include <algorithm>
#include <cctype>
#include <string>

namespace relay::us_container::console {

namespace http = boost::beast::http;

namespace {

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

bool isIpLiteral(const std::string& host) {
  std::string bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  } else if (bare.find(':') != std::string::npos) {
    return false;
  }
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(bare, error);
  return !error && (host.front() == '[') == address.is_v6();
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string_view bearerToken(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer ";
  if (authorization.size() <= scheme.size() || lowered(authorization.substr(0, scheme.size())) != scheme) {
    return {};
  }
  return authorization.substr(scheme.size());
}

} // namespace

bool ownHost(const ServerSettings& settings, std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    name = host.substr(0, close + 1);
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return false;
      }
      port = rest.substr(1);
      if (port.empty()) {
        return false;
      }
    }
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    if (port.empty()) {
      return false;
    }
  }
  if (name.empty()) {
    return false;
  }
  if (port.empty() ? settings.port != 80
                   : !allDigits(port) || std::stoul(std::string(port)) != settings.port) {
    return false;
  }
  const std::string lower = lowered(name);
  // A name other than localhost could be made to point here by anyone (DNS rebinding); an address
  // literal cannot.
  if (lower == "localhost") {
    return settings.loopback || settings.anyAddress;
  }
  if (settings.anyAddress) {
    return isIpLiteral(lower);
  }
  return lower == lowered(settings.address);
}

std::optional<Response> refusal(const ServerSettings& settings, const Request& request, Access access) {
  const auto hosts = request.count(http::field::host);
  if (hosts != 1) {
    return errorResponse(request, http::status::bad_request, "one Host field is needed");
  }
  const std::string_view host = request[http::field::host];
  if (!ownHost(settings, host)) {
    return errorResponse(request, http::status::misdirected_request,
                         "this server does not answer for that host");
  }
  // Every local user can reach a loopback port: reads need the token there too.
  if (access != Access::open) {
    const auto authorizations = request.count(http::field::authorization);
    const std::string_view given =
        authorizations == 1 ? bearerToken(request[http::field::authorization]) : std::string_view();
    if (!sameSecret(given, settings.token) || given.empty()) {
      auto response = errorResponse(request, http::status::unauthorized, "a valid bearer token is needed");
      response.set(http::field::www_authenticate, "Bearer realm=\"relay console\"");
      return response;
    }
  }
  if (access == Access::action) {
    if (request.count(http::field::origin) > 0) {
      const std::string origin = lowered(request[http::field::origin]);
      if (request.count(http::field::origin) != 1 || origin != "http://" + lowered(host)) {
        return errorResponse(request, http::status::forbidden,
                             "actions come from the console's own origin only");
      }
    }
    if (request.count("Sec-Fetch-Site") > 0) {
      const std::string site = lowered(request["Sec-Fetch-Site"]);
      if (site != "same-origin" && site != "none") {
        return errorResponse(request, http::status::forbidden,
                             "actions come from the console's own site only");
      }
    }
  }
  return std::nullopt;
}

} // namespace relay::us_container::console

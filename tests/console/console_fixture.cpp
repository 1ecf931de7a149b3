#include "console_fixture.h"

#include <boost/beast/http/field.hpp>

#include <filesystem>
#include <stdexcept>

namespace relay::test {

namespace http = boost::beast::http;

void ConsoleTest::SetUp() {
  ContainerTest::SetUp();
  providerFile = std::filesystem::path(dir.add("in_provider")).filename().string();
  userFile = std::filesystem::path(dir.add("in_user")).filename().string();
  markupFile = std::filesystem::path(dir.add("cs_markup")).filename().string();
  auto& container = dirContainer();
  container.startBundle(providerFile);
  container.startBundle(userFile);
  container.startBundle(markupFile);
  container.loadService("in::IPlain");
}

void ConsoleTest::TearDown() {
  console.reset();
  ContainerTest::TearDown();
}

us_container::Console& ConsoleTest::startConsole(us_container::ConsoleOptions options) {
  console = std::make_unique<us_container::Console>(dirContainer(), std::move(options));
  console->start();
  m_console = console.get();
  return *console;
}

HttpResponse ConsoleTest::get(const std::string& target, bool withToken) {
  return exchange(port(), makeRequest(http::verb::get, target, port(),
                                      withToken ? std::optional<std::string>(token()) : std::nullopt));
}

HttpResponse ConsoleTest::act(const std::string& action, const std::string& name) {
  auto request = makeRequest(http::verb::post, "/api/actions/" + action, port(), token());
  request.set(http::field::origin, "http://127.0.0.1:" + std::to_string(port()));
  request.set(http::field::content_type, "application/json");
  request.body() = nlohmann::json{{"name", name}}.dump();
  return exchange(port(), std::move(request));
}

HttpResponse ConsoleTest::actOn(const std::string& action, long id) {
  auto request = makeRequest(http::verb::post, "/api/actions/" + action, port(), token());
  request.set(http::field::origin, "http://127.0.0.1:" + std::to_string(port()));
  request.set(http::field::content_type, "application/json");
  request.body() = nlohmann::json{{"id", id}}.dump();
  return exchange(port(), std::move(request));
}

long ConsoleTest::idOf(const std::string& symbolicName) {
  for (const auto& bundle : context.GetBundles()) {
    if (bundle.GetSymbolicName() == symbolicName) {
      return bundle.GetBundleId();
    }
  }
  throw std::runtime_error("no bundle " + symbolicName);
}

nlohmann::json ConsoleTest::bundleNamed(const std::string& symbolicName) {
  const auto snapshot = nlohmann::json::parse(get("/api/snapshot").body());
  for (const auto& bundle : snapshot["bundles"]) {
    if (bundle["symbolicName"] == symbolicName) {
      return bundle;
    }
  }
  throw std::runtime_error("no bundle " + symbolicName);
}

} // namespace relay::test

#pragma once

#include "http_client.h"

#include "support/container_fixture.h"

#include <relay/us_container/Console.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace relay::test {

/// A container over a fresh directory with in_provider, in_user and cs_markup started, and
/// in_provider's IPlain held; the console made over it by startConsole() and stopped first at the end.
class ConsoleTest : public ContainerTest {
protected:
  void SetUp() override;
  void TearDown() override;

  us_container::Console& startConsole(us_container::ConsoleOptions options = {});

  unsigned short port() const { return m_console->port(); }
  std::string token() const { return m_console->token(); }

  HttpResponse get(const std::string& target, bool withToken = true);
  /// An action with the token and the console's own origin.
  HttpResponse act(const std::string& action, const std::string& name = {});
  /// An action on the bundle of that id.
  HttpResponse actOn(const std::string& action, long id);
  /// The framework's id of the bundle of `symbolicName`.
  long idOf(const std::string& symbolicName);
  /// The snapshot's bundle of `symbolicName`.
  nlohmann::json bundleNamed(const std::string& symbolicName);

  std::unique_ptr<us_container::Console> console;
  std::string providerFile, userFile, markupFile; ///< the names the bundles are recorded under

private:
  us_container::Console* m_console = nullptr;
};

} // namespace relay::test

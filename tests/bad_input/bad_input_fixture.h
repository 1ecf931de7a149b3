#pragma once

#include "support/bundle_dir.h"
#include "support/framework_fixture.h"
#include "support/framework_queries.h"
#include "support/log_capture.h"

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceReference.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace relay::test {

using Texts = std::vector<std::string>;

/// Sends std::cout into a string while alive.
class ConsoleText {
public:
  ConsoleText() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
  ~ConsoleText() { std::cout.rdbuf(previous); }
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

  std::string text() const { return buffer.str(); }

private:
  std::ostringstream buffer;
  std::streambuf* previous;
};

/// A fresh framework and bundle directory per test, the container's log captured.
class BadInputTest : public FrameworkTest {
protected:
  /// Every bundle installed in the framework, the framework itself included.
  std::size_t installedBundles() const;
  /// The installed bundle whose symbolic name is `name`; an invalid one when there is none.
  cppmicroservices::Bundle installed(const std::string& name) const;
  /// Whether the bundle `name` is installed and active.
  bool active(const std::string& name) const;
  /// The records at `severity` whose text contains `text`.
  std::vector<LogRecord> logged(int severity, const std::string& text) const;

  BundleDir dir;
  LogCapture log;
};

} // namespace relay::test

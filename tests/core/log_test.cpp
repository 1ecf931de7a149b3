#include "core/log.h"

#include <relay/us_container/MicroServicesContainer.h>

#include "support/log_capture.h"

#include <bedrock/log.h>

#include <cppmicroservices/Any.h>

#include <boost/log/core.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using relay::test::LogCapture;
using relay::test::LogRecord;
using relay::us_container::detail::logTo;
namespace severity = bedrock::log::severity;

// A channel of the tests' own, so the library's channel stays untouched.
const std::string testChannel = "relay::test::core_log";

struct PartCalls {
  int returned = 0;
  int wrote = 0;
};

// Logs "name: " + "returned" + "wrote" through two callable parts that count their calls.
void logCounted(bedrock::log::basic_diagnostic_logger<char>& logger, int level, PartCalls& calls) {
  logTo(
      logger, level, "name: ",
      [&calls] {
        ++calls.returned;
        return std::string("returned");
      },
      [&calls](std::ostream& out) {
        ++calls.wrote;
        out << "wrote";
      });
}

// The helper's own part: a masked severity evaluates no part of the message. How the logger masks
// and when the core takes a record are the host logger's tests.
TEST(LogHelper, MaskedSeverityEvaluatesNoPart) {
  const LogCapture capture(testChannel);
  bedrock::log::set_channel_mask(testChannel, severity::info);
  bedrock::log::basic_diagnostic_logger<char> logger(testChannel);
  PartCalls calls;
  logCounted(logger, severity::trace, calls);
  EXPECT_EQ(calls.returned, 0);
  EXPECT_EQ(calls.wrote, 0);
  EXPECT_TRUE(capture.records().empty());
}

TEST(LogHelper, EnabledSeverityWritesExactlyThePartsOnce) {
  const LogCapture capture(testChannel);
  bedrock::log::basic_diagnostic_logger<char> logger(testChannel);
  PartCalls calls;
  logCounted(logger, severity::warning, calls);
  logTo(logger, severity::info, std::string("svc"), ": count ", 3, ' ', 1.5);
  EXPECT_EQ(calls.returned, 1);
  EXPECT_EQ(calls.wrote, 1);
  const std::vector<LogRecord> expected{{severity::warning, "name: returnedwrote"},
                                        {severity::info, "svc: count 3 1.5"}};
  EXPECT_EQ(capture.records(), expected);
}

// The library logs on "relay::us_container", and the mask set under that name is the one it obeys.
TEST(LogChannel, MaskSetByNameReachesTheLibrary) {
  LogCapture capture;
  const cppmicroservices::Any notAList(std::string("x"));
  const LogRecord unexpected{severity::warning, R"(n: unexpected type for filters: "x")"};
  const LogRecord matches{severity::trace, "n: empty filter does match"};
  struct MaskCase {
    int mask;
    std::vector<LogRecord> expected;
  };
  const std::vector<MaskCase> cases{{severity::all, {unexpected, matches}},
                                    {severity::warning, {unexpected}},
                                    {severity::trace, {matches}},
                                    {severity::info | severity::error, {}}};
  for (const auto& maskCase : cases) {
    capture.clear();
    bedrock::log::set_channel_mask("relay::us_container", maskCase.mask);
    EXPECT_TRUE(relay::us_container::checkFilter(notAList, {}, "n"));
    EXPECT_EQ(capture.records(), maskCase.expected) << "mask " << maskCase.mask;
  }
}

} // namespace

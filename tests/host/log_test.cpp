/*
 * Pins down when a diagnostic logger composes a message and what the sinks then receive. The
 * callback passed to write runs only if the channel's mask and the Boost.Log core both let the
 * record through, which the tests observe through flags and counters set inside it. Masks belong
 * to the channel name and outlive the loggers, so each test uses channel names of its own. The
 * core is shared by the whole process, so sinks, filters and its on/off switch are put back before
 * a test ends.
 */
#include "support/log_capture.h"

#include <bedrock/log.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bedrock::log::basic_diagnostic_logger;
namespace severity = bedrock::log::severity;
using relay::test::LogCapture;
using relay::test::LogRecord;

/// Something whose streaming is observable, so a test can tell whether a part was evaluated.
struct Probe {
  int* evaluations;
};
std::ostream& operator<<(std::ostream& out, const Probe& probe) {
  ++*probe.evaluations;
  return out << "probe";
}

/// A sink that keeps what a host would see: channel, severity and message of each record.
struct SeenRecord {
  std::string channel;
  int severity = 0;
  std::string message;
};

// With synchronized feeding the frontend calls consume under a lock, so seen needs no lock of its
// own.
class RecordingBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
  void consume(const boost::log::record_view& record) {
    // The defaults "?" and -1 stand for an absent attribute; they differ from any channel or
    // severity the tests expect, so a missing attribute fails the comparison instead of throwing.
    seen.push_back({boost::log::extract_or_default<std::string>("Channel", record, std::string("?")),
                    boost::log::extract_or_default<int>("Severity", record, -1),
                    boost::log::extract_or_default<std::string>("Message", record, std::string())});
  }
  std::vector<SeenRecord> seen;
};

using RecordingSink = boost::log::sinks::synchronous_sink<RecordingBackend>;

/// Adds a sink to the core for the scope of a test.
class ScopedSink {
public:
  ScopedSink() : m_sink(boost::make_shared<RecordingSink>()) { boost::log::core::get()->add_sink(m_sink); }
  ~ScopedSink() { boost::log::core::get()->remove_sink(m_sink); }
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

  RecordingSink& operator*() { return *m_sink; }
  // The pointer from locked_backend() holds the backend's lock until the copy is made, so no
  // record can be appended halfway through.
  std::vector<SeenRecord> seen() { return m_sink->locked_backend()->seen; }

private:
  boost::shared_ptr<RecordingSink> m_sink;
};

TEST(DiagnosticLogger, MaskedOffSeverityEvaluatesNoPartOfTheMessage) {
  const std::string channel = "host_test.masked";
  LogCapture capture(channel);
  basic_diagnostic_logger<char> logger(channel);
  for (const int enabled : {severity::trace, severity::info, severity::warning, severity::error}) {
    // Despite its name, enabled is the one severity switched off here; the other bits stay on, so
    // the silence comes from that bit alone.
    logger.set_mask(severity::all & ~enabled);
    int evaluations = 0;
    bool composed = false;
    logger.write(enabled, [&](std::ostream& out) {
      composed = true;
      out << Probe{&evaluations};
    });
    EXPECT_FALSE(composed) << "severity " << enabled;
    EXPECT_EQ(evaluations, 0) << "severity " << enabled;
  }
  EXPECT_TRUE(capture.records().empty());
}

TEST(DiagnosticLogger, EnabledSeverityWritesExactlyTheParts) {
  const std::string channel = "host_test.enabled";
  LogCapture capture(channel);
  basic_diagnostic_logger<char> logger(channel);
  // info lies between trace and error in value yet is left out: the mask is a set of bits, not a
  // threshold.
  logger.set_mask(severity::error | severity::trace);
  int evaluations = 0;
  logger.write(severity::error, [&](std::ostream& out) {
    out << "Unable to install bundle: "
        << "/b/libx.so"
        << ", cause: " << Probe{&evaluations} << 42;
  });
  logger.write(severity::trace, [](std::ostream& out) {
    out << "Starting bundle: "
        << "x";
  });
  logger.write(severity::info, [](std::ostream& out) { out << "never"; });

  EXPECT_EQ(evaluations, 1);
  const std::vector<LogRecord> expected{
      {severity::error, "Unable to install bundle: /b/libx.so, cause: probe42"},
      {severity::trace, "Starting bundle: x"}};
  EXPECT_EQ(capture.records(), expected);
}

TEST(DiagnosticLogger, HostFilterSelectsByChannelAndSeverityAttributes) {
  const std::string channel = "host_test.filtered";
  basic_diagnostic_logger<char> logger(channel);
  basic_diagnostic_logger<char> other("host_test.other");
  logger.set_mask(severity::all);
  other.set_mask(severity::all);

  // The filter names the attributes and their C++ types. Boost.Log treats a relation on an absent
  // or differently typed attribute as false, so the names, std::string and int are all part of
  // what a host may rely on.
  ScopedSink sink;
  namespace expr = boost::log::expressions;
  (*sink).set_filter(expr::attr<std::string>("Channel") == channel &&
                     expr::attr<int>("Severity") >= severity::warning);

  for (const int level : {severity::trace, severity::info, severity::warning, severity::error}) {
    logger.write(level, [level](std::ostream& out) { out << "at " << level; });
    other.write(level, [level](std::ostream& out) { out << "other at " << level; });
  }

  const auto seen = sink.seen();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].channel, channel);
  EXPECT_EQ(seen[0].severity, severity::warning);
  // The level is streamed as a number: severity::warning is 256 and severity::error 512.
  EXPECT_EQ(seen[0].message, "at 256");
  EXPECT_EQ(seen[1].channel, channel);
  EXPECT_EQ(seen[1].severity, severity::error);
  EXPECT_EQ(seen[1].message, "at 512");
}

TEST(DiagnosticLogger, CoreDisabledOrFilteringComposesNothing) {
  const std::string channel = "host_test.core";
  LogCapture capture(channel);
  basic_diagnostic_logger<char> logger(channel);
  auto core = boost::log::core::get();
  bool composed = false;
  const auto compose = [&](std::ostream& out) {
    composed = true;
    out << "text";
  };

  // The switch affects all loggers in the process, so it is turned on again right after the one
  // write.
  core->set_logging_enabled(false);
  logger.write(severity::error, compose);
  core->set_logging_enabled(true);
  EXPECT_FALSE(composed);

  core->set_filter(boost::log::expressions::attr<std::string>("Channel") != channel);
  logger.write(severity::error, compose);
  core->reset_filter();
  EXPECT_FALSE(composed);
  EXPECT_TRUE(capture.records().empty());

  // The control: the same call now writes, so the silence above came from the core and not from
  // the channel's mask.
  logger.write(severity::error, compose);
  EXPECT_TRUE(composed);
  EXPECT_EQ(capture.records(), (std::vector<LogRecord>{{severity::error, "text"}}));
}

TEST(DiagnosticLogger, RecordWhoseComposingThrowsIsDiscarded) {
  const std::string channel = "host_test.throwing";
  LogCapture capture(channel);
  basic_diagnostic_logger<char> logger(channel);
  EXPECT_THROW(logger.write(severity::error,
                            [](std::ostream& out) {
                              out << "partial";
                              throw std::runtime_error("composing failed");
                            }),
               std::runtime_error);
  // Shows that the failed record leaves nothing behind: the text is "after", not "partialafter".
  logger.write(severity::error, [](std::ostream& out) { out << "after"; });
  EXPECT_EQ(capture.records(), (std::vector<LogRecord>{{severity::error, "after"}}));
}

// Each message starts with the severity its thread passed, such as "512:7", and is compared with
// the record's Severity. If writers shared state inside the logger, a record could carry another
// thread's severity and the two would disagree.
TEST(DiagnosticLogger, ConcurrentWritersKeepTheirOwnSeverity) {
  const std::string channel = "host_test.threads";
  LogCapture capture(channel);
  basic_diagnostic_logger<char> logger(channel);
  const std::vector<int> levels{severity::trace, severity::info, severity::warning, severity::error};
  constexpr int perThread = 200;
  std::vector<std::thread> writers;
  for (const int level : levels) {
    writers.emplace_back([&logger, level] {
      for (int i = 0; i < perThread; ++i) {
        logger.write(level, [level, i](std::ostream& out) { out << level << ":" << i; });
      }
    });
  }
  // All writers must have finished before the records are counted: 4 levels times 200 make 800.
  for (auto& writer : writers) {
    writer.join();
  }

  const auto records = capture.records();
  ASSERT_EQ(records.size(), levels.size() * perThread);
  for (const auto& record : records) {
    EXPECT_EQ(record.message.substr(0, record.message.find(':')), std::to_string(record.severity));
  }
}

TEST(ChannelMask, DefaultShowsFailuresAndHidesTraces) {
  EXPECT_EQ(bedrock::log::default_mask, severity::warning | severity::error);
  const std::string channel = "host_test.default";
  EXPECT_EQ(bedrock::log::channel_mask(channel), bedrock::log::default_mask);
  const basic_diagnostic_logger<char> logger(channel);
  EXPECT_EQ(logger.mask(), bedrock::log::default_mask);
  EXPECT_FALSE(logger.enabled(severity::trace));
  EXPECT_FALSE(logger.enabled(severity::info));
  EXPECT_TRUE(logger.enabled(severity::warning));
  EXPECT_TRUE(logger.enabled(severity::error));
}

TEST(ChannelMask, SetByNameReachesLoggersMadeBeforeAndAfter) {
  const std::string channel = "host_test.shared";
  basic_diagnostic_logger<char> before(channel);
  // Replaces the mask rather than adding to it: afterwards it equals trace alone, for the logger
  // made earlier too.
  bedrock::log::set_channel_mask(channel, severity::trace);
  const basic_diagnostic_logger<char> after(channel);
  EXPECT_EQ(before.mask(), severity::trace);
  EXPECT_EQ(after.mask(), severity::trace);

  // Setting the mask through one logger changes the channel, so the other logger and the lookup by
  // name follow.
  before.set_mask(severity::info);
  EXPECT_EQ(after.mask(), severity::info);
  EXPECT_EQ(bedrock::log::channel_mask(channel), severity::info);
  EXPECT_EQ(bedrock::log::channel_mask("host_test.unrelated"), bedrock::log::default_mask);
}

TEST(ChannelMask, SurvivesTheLoggersOfItsChannel) {
  const std::string channel = "host_test.lifetime";
  {
    // The block destroys the channel's only logger, so the mask read below cannot come from it.
    basic_diagnostic_logger<char> logger(channel);
    logger.set_mask(severity::info | severity::error);
  }
  EXPECT_EQ(bedrock::log::channel_mask(channel), severity::info | severity::error);
  const basic_diagnostic_logger<char> again(channel);
  EXPECT_TRUE(again.enabled(severity::info));
  EXPECT_EQ(again.channel(), channel);
}

} // namespace

/*
 * Checks that a host can select, format and print the library's log records with ordinary
 * Boost.Log sinks, filters and formatters. The routing tests put sinks into the process-wide
 * logging core, open a channel's severity mask, provoke records and compare the resulting text.
 * Mask and sinks have to be in place before the first record, since a sink receives just what is
 * logged while it is registered. Scope guards take the sinks out again and restore the guarded
 * mask.
 */
#include "support/bundle_dir.h"
#include "support/framework_fixture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/log.h>

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace expr = boost::log::expressions;
namespace kw = bedrock::log::keywords;
namespace severity = bedrock::log::severity;
using TextSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

/// A sink of the host's own, writing lines into a string, in the core for the scope of a test.
class HostSink {
public:
  HostSink() : m_sink(boost::make_shared<TextSink>()) {
    // The stream is a member of this object, so the shared pointer handed to the backend gets a
    // deleter that does nothing; an ordinary one would call delete on a member.
    m_sink->locked_backend()->add_stream(boost::shared_ptr<std::ostream>(&m_text, boost::null_deleter()));
    boost::log::core::get()->add_sink(m_sink);
  }
  // Takes over a sink that is already registered in the core, so nothing is added here, though the
  // destructor still removes it. Such a sink writes to its own stream; m_text stays empty and
  // lines() would find nothing.
  explicit HostSink(boost::shared_ptr<TextSink> sink) : m_sink(std::move(sink)) {}
  ~HostSink() { boost::log::core::get()->remove_sink(m_sink); }
  HostSink(const HostSink&) = delete;
  HostSink& operator=(const HostSink&) = delete;

  TextSink& operator*() { return *m_sink; }
  TextSink* operator->() { return m_sink.get(); }

  // One string per line of output: the newline that ends the last record yields no extra empty
  // entry, while a message containing a newline would come back as two.
  std::vector<std::string> lines() {
    m_sink->flush();
    std::vector<std::string> found;
    std::istringstream in(m_text.str());
    for (std::string line; std::getline(in, line);) {
      found.push_back(line);
    }
    return found;
  }

private:
  std::ostringstream m_text;
  boost::shared_ptr<TextSink> m_sink;
};

/// Enables every severity of a channel while it lives; the previous mask comes back afterwards.
class ChannelFullyEnabled {
public:
  // m_channel is declared before m_previous and so initialised first; the mask is therefore read
  // with the member, as the parameter has been moved from by then.
  explicit ChannelFullyEnabled(std::string channel)
      : m_channel(std::move(channel)), m_previous(bedrock::log::channel_mask(m_channel)) {
    // -1 has all bits set, so even a severity without a name, such as the 3 written below, passes
    // the mask.
    bedrock::log::set_channel_mask(m_channel, -1);
  }
  ~ChannelFullyEnabled() { bedrock::log::set_channel_mask(m_channel, m_previous); }
  ChannelFullyEnabled(const ChannelFullyEnabled&) = delete;
  ChannelFullyEnabled& operator=(const ChannelFullyEnabled&) = delete;

private:
  std::string m_channel;
  int m_previous;
};

bool startsWith(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SeverityName, NamesTheFourSeveritiesAndNothingElse) {
  const std::vector<std::pair<int, std::string>> cases{{severity::trace, "trace"},
                                                       {severity::info, "info"},
                                                       {severity::warning, "warning"},
                                                       {severity::error, "error"},
                                                       {0, ""},
                                                       {3, ""},
                                                       {severity::all, ""},
                                                       {1024, ""}};
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(bedrock::log::severity_name(value), name) << value;
  }
}

using LogRouting = relay::test::FrameworkTest;

TEST_F(LogRouting, HostSelectsAndFormatsContainerRecordsWithBoostExpressionsAndTheKeywords) {
  const ChannelFullyEnabled enabled("relay::us_container");
  HostSink routed;
  routed->set_filter(kw::channel == "relay::us_container" && kw::severity >= severity::info);
  routed->set_formatter(expr::stream << "<" << kw::severity << "> " << expr::smessage);
  HostSink traces;
  traces->set_filter(kw::channel == "relay::us_container" && kw::severity == severity::trace);
  traces->set_formatter(expr::format("%1%: %2%") % kw::severity % expr::smessage);
  HostSink otherChannels;
  otherChannels->set_filter(kw::channel != "relay::us_container");

  relay::test::BundleDir dir;
  dir.add("rp_greeter");
  {
    // The container sits in a block of its own so that records written during its destruction also
    // reach the sinks before they are read.
    relay::us_container::MicroServicesContainer container(context, dir.hostPath());
    container.startBundles(relay::us_container::FilterTable{{"os", {"linux", false}}});
    container.loadService("rp::IGreeter");
    container.startBundle("rp_missing");
  }

  const auto routedLines = routed.lines();
  EXPECT_TRUE(contains(routedLines, "<info> Loaded services with name: 'rp::IGreeter'"))
      << ::testing::PrintToString(routedLines);
  EXPECT_TRUE(std::any_of(routedLines.begin(), routedLines.end(), [](const std::string& line) {
    return startsWith(line, "<error> Unable to install bundle: ");
  })) << ::testing::PrintToString(routedLines);
  for (const auto& line : routedLines) {
    EXPECT_TRUE(startsWith(line, "<info> ") || startsWith(line, "<warning> ") || startsWith(line, "<error> "))
        << line;
  }

  const auto traceLines = traces.lines();
  EXPECT_TRUE(contains(traceLines, "trace: Starting bundle: rp_greeter_component"))
      << ::testing::PrintToString(traceLines);
  for (const auto& line : traceLines) {
    EXPECT_TRUE(startsWith(line, "trace: ")) << line;
  }
  EXPECT_TRUE(otherChannels.lines().empty()) << ::testing::PrintToString(otherChannels.lines());
}

TEST(ConsoleSink, WritesChannelSeverityNameAndMessageOnOneLine) {
  const std::string channel = "host_test.console";
  const ChannelFullyEnabled enabled(channel);
  std::ostringstream console;
  // The sink comes back already registered, hence the adopting constructor. It is declared after
  // console and so removed before the stream it writes to is destroyed.
  HostSink sink(bedrock::log::add_console_sink(console));
  sink->set_filter(kw::channel == channel);
  bedrock::log::basic_diagnostic_logger<char> logger(channel);
  bedrock::log::basic_diagnostic_logger<char> other("host_test.elsewhere");
  // With this mask open, the missing line from the other channel can be put down to the sink's
  // filter alone.
  bedrock::log::set_channel_mask("host_test.elsewhere", -1);

  logger.write(severity::warning, [](std::ostream& out) { out << "disk " << 90 << "% full"; });
  logger.write(severity::trace, [](std::ostream& out) { out << "looked"; });
  // 3 has no severity name, so the sink falls back to printing the number, as in [3].
  logger.write(3, [](std::ostream& out) { out << "odd"; });
  other.write(severity::error, [](std::ostream& out) { out << "filtered out by the host"; });

  EXPECT_EQ(console.str(), "[host_test.console] [warning] disk 90% full\n"
                           "[host_test.console] [trace] looked\n"
                           "[host_test.console] [3] odd\n");
}

} // namespace

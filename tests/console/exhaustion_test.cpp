#include "console_fixture.h"

#include <bedrock/log.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RELAY_UNDER_SANITIZER 1
#endif
#endif
#ifndef RELAY_UNDER_SANITIZER
#define RELAY_UNDER_SANITIZER 0
#endif

namespace {

using relay::test::EventStream;

/// The process's resident memory in bytes.
std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stoul(line.substr(6)) * 1024;
    }
  }
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

sockaddr_in loopback(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

/// Waits for one byte on `descriptor`; false when none comes within a minute.
bool awaitByte(int descriptor) {
  pollfd wait{descriptor, POLLIN, 0};
  char byte = 0;
  return ::poll(&wait, 1, 60000) == 1 && ::read(descriptor, &byte, 1) == 1;
}

/// An event stream whose client takes nothing after the answer's header, with a small receive
/// buffer, so that its events pile up at the server.
class SilentStream {
public:
  SilentStream(unsigned short port, const std::string& token) : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int small = 4096;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    const auto address = loopback(port);
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("cannot connect a silent stream");
    }
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    if (::write(m_socket, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("cannot ask for a silent stream");
    }
    // The header alone, which comes once the stream is subscribed.
    std::string header;
    char byte = 0;
    pollfd wait{m_socket, POLLIN, 0};
    while (header.find("\r\n\r\n") == std::string::npos && ::poll(&wait, 1, 20000) == 1 &&
           ::read(m_socket, &byte, 1) == 1) {
      header += byte;
    }
    if (header.rfind("HTTP/1.1 200", 0) != 0) {
      throw std::runtime_error("no stream: " + header);
    }
  }
  ~SilentStream() { ::close(m_socket); }
  SilentStream(const SilentStream&) = delete;
  SilentStream& operator=(const SilentStream&) = delete;

  /// Whether the server closed the stream: reads what it sent to the end within a deadline.
  bool endedByTheServer() {
    std::array<char, 65536> chunk{};
    for (;;) {
      pollfd wait{m_socket, POLLIN, 0};
      if (::poll(&wait, 1, 20000) != 1) {
        return false;
      }
      const ssize_t count = ::read(m_socket, chunk.data(), chunk.size());
      if (count <= 0) {
        return count == 0;
      }
    }
  }

private:
  int m_socket;
};

/// A process of its own that opens `count` connections to `port` when told, keeps them open
/// without a word, and says when it has; ended with the object.
class ConnectionFlood {
public:
  ConnectionFlood(unsigned short port, int count) {
    int go[2];
    int done[2];
    if (::pipe(go) != 0 || ::pipe(done) != 0) {
      throw std::runtime_error("cannot make pipes");
    }
    const auto address = loopback(port);
    m_child = ::fork();
    if (m_child < 0) {
      throw std::runtime_error("cannot fork");
    }
    if (m_child == 0) {
      // Only calls that are safe after a fork of a process with threads.
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) {
        ::_exit(1);
      }
      const timeval timeout{2, 0};
      for (int i = 0; i < count; ++i) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket < 0) {
          break;
        }
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
      }
      if (::write(done[1], &byte, 1) != 1) {
        ::_exit(1);
      }
      ::pause();
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);
    m_go = go[1];
    m_done = done[0];
  }
  ~ConnectionFlood() {
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
    ::close(m_go);
    ::close(m_done);
  }
  ConnectionFlood(const ConnectionFlood&) = delete;
  ConnectionFlood& operator=(const ConnectionFlood&) = delete;

  /// Opens the connections; false when they were not all tried within a minute.
  bool run() {
    const char byte = 1;
    return ::write(m_go, &byte, 1) == 1 && awaitByte(m_done);
  }

private:
  pid_t m_child = -1;
  int m_go = -1;
  int m_done = -1;
};

/// The process's limit of descriptors lowered while it lives.
class DescriptorLimit {
public:
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &m_previous);
    rlimit lowered = m_previous;
    lowered.rlim_cur = std::min(limit, m_previous.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
  rlimit m_previous{};
};

class ConsoleExhaustionTest : public relay::test::ConsoleTest {};

// Clients without the token, and streams that take nothing, cost the host neither its descriptors
// nor its memory: at a 1,024-descriptor limit, 10,000 connections held open and 32 silent streams
// sent 6 MB of events each, a bundle still deploys, the streams are dropped and told what they
// missed when they come back, and resident memory grows by less than the bound the limits give
// (64 connections of 280 kB at most, plus the 4 MB of kept events) with a wide margin.
TEST_F(ConsoleExhaustionTest, FloodsOfConnectionsAndSilentStreamsLeaveTheHostWorking) {
  relay::us_container::ConsoleOptions options;
  options.limits.connections = 64;
  options.limits.streamBytes = 256 * 1024;
  startConsole(std::move(options));
  const std::size_t before = residentBytes();

  std::vector<std::unique_ptr<SilentStream>> silent;
  for (int i = 0; i < 32; ++i) {
    silent.push_back(std::make_unique<SilentStream>(port(), token()));
  }
  ConnectionFlood flood(port(), 10000);
  const DescriptorLimit limit(1024);
  ASSERT_TRUE(flood.run());

  bedrock::log::basic_diagnostic_logger<char> logger{std::string("relay::us_container")};
  const std::string text(4000, 'x');
  for (int i = 0; i < 1500; ++i) {
    logger.write(bedrock::log::severity::warning,
                 [&](std::ostream& out) { out << "flood " << i << " " << text; });
  }

  const std::string file = std::filesystem::path(dir.add("wd_versioned_v1")).filename().string();
  dirContainer().startBundle(file);
  const auto snapshot = get("/api/snapshot");
  ASSERT_EQ(snapshot.result_int(), 200) << snapshot.body();
  EXPECT_EQ(bundleNamed("wd_versioned")["state"], "ACTIVE");
  const std::size_t after = residentBytes();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !RELAY_UNDER_SANITIZER
  EXPECT_LT(after, before + 64U * 1024 * 1024) << "resident memory grew from " << before << " to " << after;
#else
  // A sanitizer's shadow memory and quarantine: resident memory says nothing of the bounds here.
  (void)before;
  (void)after;
#endif

  for (auto& stream : silent) {
    EXPECT_TRUE(stream->endedByTheServer());
  }
  silent.clear();
  EventStream back(port(), token(), 1);
  ASSERT_EQ(back.status(), 200);
  EXPECT_EQ(back.next().type, "missed");
}

} // namespace

// The console's request parsing and routing over a real connection: each input is written to a
// running console (over a container on a real framework) as the bytes of one or more requests,
// then the answers are read to the server's close. The first answer must be a well-formed status
// line of the statuses the console gives, never a 500, and the server must close the
// connection (no hang); an action without the token must never run, which the action's own
// answer shows. Each input has a console of its own, so that no event or log record of an earlier
// input (an event stream asked for with a Last-Event-ID replays what is kept) comes into its
// answers: an input's answers depend on that input alone.
#include "quiet_log.h"

#include <relay/us_container/Console.h>
#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/install.h>

#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace net = boost::asio;

[[noreturn]] void fail(const char* what, const std::string& answer) {
  std::fprintf(stderr, "console: %s\n%s\n", what, answer.substr(0, 2000).c_str());
  std::abort();
}

// One framework and container for the whole run, and a console for each input.
struct Served {
  Served() : directory(std::filesystem::temp_directory_path() / "relay-console-fuzz") {
    std::filesystem::create_directories(directory);
    framework.Start();
    bedrock::cppmicroservices::set_framework_context(framework.GetBundleContext());
    container = std::make_unique<relay::us_container::MicroServicesContainer>(
        framework.GetBundleContext(), kit::filesystem::path(directory.string()));
  }
  ~Served() {
    container.reset();
    bedrock::cppmicroservices::set_framework_context({});
    framework.Stop();
    framework.WaitForStop(std::chrono::seconds(10));
    std::filesystem::remove_all(directory);
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  std::filesystem::path directory;
  cppmicroservices::Framework framework = cppmicroservices::FrameworkFactory().NewFramework();
  std::unique_ptr<relay::us_container::MicroServicesContainer> container;
};

Served& served() {
  static Served instance;
  return instance;
}

const std::set<int> statuses{200, 202, 400, 401, 403, 404, 405, 409, 413, 415, 421, 431, 501, 503};

// The first answer's status line; later answers of pipelined requests follow bodies that may
// hold any text.
void checkAnswers(const std::string& answers) {
  if (answers.empty()) {
    return;
  }
  if (answers.rfind("HTTP/1.1 ", 0) != 0 && answers.rfind("HTTP/1.0 ", 0) != 0) {
    fail("an answer that is no HTTP answer", answers);
  }
  std::istringstream line(answers.substr(9, 3));
  int status = 0;
  line >> status;
  if (statuses.count(status) == 0) {
    fail("an answer of an unexpected status", answers);
  }
}

std::unique_ptr<relay::us_container::Console> freshConsole() {
  relay::us_container::ConsoleOptions options;
  options.token = "fuzz-token";
  options.limits.requestTimeout = std::chrono::milliseconds(2000);
  options.limits.idleTimeout = std::chrono::milliseconds(2000);
  auto console = std::make_unique<relay::us_container::Console>(*served().container, options);
  console->start();
  return console;
}

struct Answer {
  std::string head; // status line and fields, the field names in lower case
  std::string body;
};

// The answers one after another: each body by its Content-Length or its chunks; one with neither
// (an event stream) runs to the close. Stops at the first that is not a whole answer.
std::vector<Answer> answersIn(std::string_view text) {
  std::vector<Answer> answers;
  while (text.rfind("HTTP/1.", 0) == 0) {
    const auto headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
      break;
    }
    Answer answer;
    answer.head = std::string(text.substr(0, headEnd + 2));
    std::transform(answer.head.begin(), answer.head.end(), answer.head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    text.remove_prefix(headEnd + 4);
    const auto length = answer.head.find("\r\ncontent-length:");
    if (length != std::string::npos) {
      const std::size_t size = std::strtoul(answer.head.c_str() + length + 17, nullptr, 10);
      answer.body = std::string(text.substr(0, size));
      text.remove_prefix(std::min(size, text.size()));
    } else if (answer.head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        const auto lineEnd = text.find("\r\n");
        if (lineEnd == std::string_view::npos) {
          text = {};
          break;
        }
        const std::size_t size = std::strtoul(std::string(text.substr(0, lineEnd)).c_str(), nullptr, 16);
        if (size == 0 || text.size() < lineEnd + 2 + size + 2) {
          text.remove_prefix(std::min(text.size(), lineEnd + 4));
          break;
        }
        answer.body += text.substr(lineEnd + 2, size);
        text.remove_prefix(lineEnd + 2 + size + 2);
      }
    } else {
      answer.body = std::string(text);
      text = {};
    }
    answers.push_back(std::move(answer));
  }
  return answers;
}

// An action's outcome: a JSON object naming the action and whether it went well.
bool isActionOutcome(const Answer& answer) {
  if (answer.head.find("\r\ncontent-type: application/json") == std::string::npos) {
    return false;
  }
  const auto body = nlohmann::json::parse(answer.body, nullptr, false);
  return body.is_object() && body.contains("action") && body.contains("ok");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  relay::fuzz::enableDiscardedLogging();
  served();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) {
    return -1;
  }
  std::string input(reinterpret_cast<const char*>(data), size);
  const auto console = freshConsole();
  // A Host the server takes, so that inputs reach the routes; the input may add another.
  const auto port = std::to_string(console->port());
  for (std::size_t at = input.find("@HOST@"); at != std::string::npos; at = input.find("@HOST@")) {
    input.replace(at, 6, "127.0.0.1:" + port);
  }
  // Asynchronous, so that the fuzzer's timer signal (taken on this thread, where it ends a unit
  // that hangs) cannot interrupt a blocking call, and a connection that never ends is told.
  net::io_context io;
  net::ip::tcp::socket socket(io);
  std::string answers;
  std::optional<boost::system::error_code> ended;
  socket.async_connect(
      {net::ip::make_address("127.0.0.1"), console->port()}, [&](const boost::system::error_code& connected) {
        if (connected) {
          ended = connected;
          return;
        }
        net::async_write(socket, net::buffer(input), [&](const boost::system::error_code&, std::size_t) {
          boost::system::error_code ignored;
          socket.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
          net::async_read(socket, net::dynamic_buffer(answers),
                          [&](const boost::system::error_code& read, std::size_t) { ended = read; });
        });
      });
  io.run_for(std::chrono::seconds(30));
  if (!ended) {
    fail("the connection did not end within 30 s", answers);
  }
  if (*ended != net::error::eof && *ended != net::error::connection_reset) {
    fail(("the connection did not end: " + ended->message()).c_str(), answers);
  }
  checkAnswers(answers);
  if (input.find("fuzz-token") == std::string::npos) {
    for (const auto& answer : answersIn(answers)) {
      if (isActionOutcome(answer)) {
        fail("an action ran without the token", answers);
      }
    }
  }
  return 0;
}

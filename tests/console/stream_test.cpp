#include "console_fixture.h"

#include <relay/us_container/DirectoryWatcher.h>

#include "support/bundle_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using relay::test::EventStream;
using relay::test::StreamEvent;

class ConsoleStreamTest : public relay::test::ConsoleTest {
protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    relay::us_container::ConsoleOptions options;
    options.eventBuffer = 8;
    startConsole(std::move(options));
  }

  // Each load of a name that matches nothing publishes one action event, failed.
  void actions(int count) {
    for (int index = 0; index < count; ++index) {
      ASSERT_EQ(act("load-service", "no.such.Service" + std::to_string(index)).result_int(), 409);
    }
  }
};

TEST_F(ConsoleStreamTest, EventsArriveInOrderAndResumeAfterAReconnect) {
  std::uint64_t lastSeen = 0;
  {
    EventStream stream(port(), std::nullopt);
    ASSERT_EQ(stream.status(), 200);
    actions(3);
    for (int index = 0; index < 3; ++index) {
      const StreamEvent event = stream.nextOf("action");
      ASSERT_TRUE(event.id);
      EXPECT_GT(*event.id, lastSeen);
      lastSeen = *event.id;
      EXPECT_EQ(nlohmann::json::parse(event.data)["name"], "no.such.Service" + std::to_string(index));
    }
  }
  actions(2);
  EventStream resumed(port(), std::nullopt, lastSeen);
  std::vector<std::string> names;
  for (int index = 0; index < 2; ++index) {
    const StreamEvent event = resumed.nextOf("action");
    EXPECT_EQ(*event.id, lastSeen + 1 + static_cast<std::uint64_t>(index)) << "no event was lost or doubled";
    names.push_back(nlohmann::json::parse(event.data)["name"]);
  }
  EXPECT_THAT(names, ::testing::ElementsAre("no.such.Service0", "no.such.Service1"));
}

TEST_F(ConsoleStreamTest, AClientToldWhenItMissedTooMuch) {
  const auto first = std::stoull(std::string(get("/api/snapshot")["Relay-Last-Event-Id"]));
  actions(12);
  EventStream late(port(), std::nullopt, first);
  EXPECT_EQ(late.next().type, "missed");
  const StreamEvent kept = late.next();
  ASSERT_TRUE(kept.id);
  EXPECT_GT(*kept.id, first + 1);

  EventStream fromAnotherRun(port(), std::nullopt, 1000000);
  EXPECT_EQ(fromAnotherRun.next().type, "missed");
}

TEST_F(ConsoleStreamTest, StopEndsOpenStreamsPromptly) {
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int index = 0; index < 5; ++index) {
    streams.push_back(std::make_unique<EventStream>(port(), std::nullopt));
    ASSERT_EQ(streams.back()->status(), 200);
  }
  // One event through every stream shows that each is open on the server's side.
  actions(1);
  for (auto& stream : streams) {
    stream->nextOf("action");
  }
  console->stop();
  EXPECT_FALSE(console->running());
  for (auto& stream : streams) {
    EXPECT_TRUE(stream->endsWithin(std::chrono::seconds(20)));
  }
  console->start();
  EXPECT_EQ(get("/healthz").result_int(), 200);
}

// The watcher's events reach the host's callback and the console's stream alike.
class ConsoleWatchTest : public relay::test::ConsoleTest {};

TEST_F(ConsoleWatchTest, WatcherEventsAreStreamedBesideTheHostsCallback) {
  std::mutex mutex;
  std::condition_variable seen;
  std::vector<std::string> hostSaw;
  relay::us_container::WatchOptions watchOptions;
  watchOptions.onEvent = [&](const relay::us_container::WatchEvent& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    hostSaw.push_back(std::string(toString(event.kind)) + " " + event.file);
    seen.notify_all();
  };
  relay::us_container::DirectoryWatcher watcher(dirContainer(), watchOptions);
  relay::us_container::ConsoleOptions options;
  options.watcher = &watcher;
  startConsole(std::move(options));
  watcher.start();
  EventStream stream(port(), std::nullopt);
  const auto copied = relay::test::builtBundle("lc_empty");
  std::filesystem::copy_file(copied, dir.path() / copied.filename());
  const std::string file = copied.filename().string();
  StreamEvent event;
  do {
    event = stream.nextOf("watch");
  } while (nlohmann::json::parse(event.data)["event"] != "started");
  EXPECT_EQ(nlohmann::json::parse(event.data)["file"], file);
  {
    std::unique_lock<std::mutex> lock(mutex);
    seen.wait(lock,
              [&] { return std::find(hostSaw.begin(), hostSaw.end(), "started " + file) != hostSaw.end(); });
  }
  const auto metrics = get("/metrics").body();
  EXPECT_THAT(metrics, ::testing::HasSubstr("relay_deploy_seconds_count "));
  EXPECT_THAT(metrics,
              ::testing::Not(::testing::HasSubstr("relay_watch_events_total{kind=\"started\"} 0\n")));
  console.reset();
  watcher.stop();
}

// A watcher started for an outer loop is driven by the console's own io_context: its events are
// handled with no thread of the watcher's.
TEST_F(ConsoleWatchTest, AWatcherForAnOuterLoopRunsOnTheConsolesLoop) {
  relay::us_container::WatchOptions watchOptions;
  watchOptions.externalLoop = true;
  watchOptions.settleTime = std::chrono::milliseconds(10);
  relay::us_container::DirectoryWatcher watcher(dirContainer(), watchOptions);
  const auto threads = [] {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
  };
  // A first thread makes a sanitizer's runtime start its own, which the counts must not see.
  std::thread([] {}).join();
  const auto beforeWatcher = threads();
  watcher.start();
  ASSERT_EQ(threads(), beforeWatcher) << "the watcher started a thread";
  relay::us_container::ConsoleOptions options;
  options.watcher = &watcher;
  options.threads = 2;
  startConsole(std::move(options));
  EXPECT_EQ(threads(), beforeWatcher + 4)
      << "the console's two serving threads, its action worker and its snapshot thread, and no other";
  EventStream stream(port(), std::nullopt);
  const auto copied = relay::test::builtBundle("lc_empty");
  std::filesystem::copy_file(copied, dir.path() / copied.filename());
  const std::string file = copied.filename().string();
  StreamEvent event;
  do {
    event = stream.nextOf("watch");
  } while (nlohmann::json::parse(event.data)["event"] != "started");
  EXPECT_EQ(nlohmann::json::parse(event.data)["file"], file);
  EXPECT_EQ(get("/healthz").result_int(), 200);
  console.reset();
  watcher.stop();
}

} // namespace

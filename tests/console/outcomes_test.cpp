#include "console_fixture.h"

#include "support/bundle_dir.h"
#include "support/json_schema.h"

#include <relay/us_container/DirectoryWatcher.h>
#include <relay/us_container/events.h>
#include <relay/us_container/follow.h>

#include <test_interfaces/core_gate.h>
#include <test_interfaces/fl_services.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

class ConsoleOutcomeTest : public relay::test::ConsoleTest {};

// Every action that cannot do what it was asked answers 409 with ok false and the reason.
TEST_F(ConsoleOutcomeTest, FailedActionsAnswerFalseWithTheirReason) {
  const std::string throwsFile = std::filesystem::path(dir.add("wd_start_throws")).filename().string();
  ASSERT_EQ(::mkfifo((dir.path() / "libfifo.so").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "libfolder.so");
  relay::us_container::ConsoleOptions options;
  options.limits.actionAnswer = 60s;
  startConsole(std::move(options));
  struct Case {
    const char* what;
    std::string action;
    std::optional<long> id;
    std::string name;
  };
  const std::vector<Case> cases{
      {"start of an unknown id", "start", 99999, {}},
      {"stop of an unknown id", "stop", 99999, {}},
      {"restart of an unknown id", "restart", 99999, {}},
      {"start of an unknown file", "start-named", std::nullopt, "libnothing.so"},
      {"start of a path outside the directory", "start-named", std::nullopt, "../x.so"},
      {"start of a FIFO", "start-named", std::nullopt, "libfifo.so"},
      {"start of a folder", "start-named", std::nullopt, "libfolder.so"},
      {"start of a bundle that throws in its start", "start-named", std::nullopt, throwsFile},
      {"load of a name that matches nothing", "load-service", std::nullopt, "no.such.Service"},
      {"unload of a name never held", "unload-service", std::nullopt, "never.held"},
      {"uninstall of an unknown id", "uninstall", 99999, {}},
      {"update of an unknown id", "update", 99999, {}},
      {"uninstall of the framework", "uninstall", 0, {}},
  };
  for (const auto& item : cases) {
    const auto response = item.id ? actOn(item.action, *item.id) : act(item.action, item.name);
    EXPECT_EQ(response.result_int(), 409) << item.what << ": " << response.body();
    const auto outcome = nlohmann::json::parse(response.body(), nullptr, false);
    ASSERT_TRUE(outcome.is_object()) << item.what;
    EXPECT_EQ(outcome["ok"], false) << item.what;
    EXPECT_FALSE(outcome["reason"].get<std::string>().empty()) << item.what;
  }
  EXPECT_EQ(bundleNamed("in_provider")["state"], "ACTIVE");
}

// Update installs the bundle's file again as a new bundle under the same record, started; uninstall
// takes it out with its record, its held services given back.
TEST_F(ConsoleOutcomeTest, UpdateAndUninstallByIdDoWhatTheySay) {
  startConsole();
  const long before = idOf("in_provider");
  const auto updated = actOn("update", before);
  EXPECT_EQ(updated.result_int(), 200) << updated.body();
  const auto fresh = bundleNamed("in_provider");
  EXPECT_NE(fresh["id"].get<long>(), before);
  EXPECT_EQ(fresh["state"], "ACTIVE");
  EXPECT_THAT(fresh["recordedAs"], ::testing::Contains(providerFile));
  const auto uninstalled = actOn("uninstall", fresh["id"].get<long>());
  EXPECT_EQ(uninstalled.result_int(), 200) << uninstalled.body();
  EXPECT_THROW(idOf("in_provider"), std::runtime_error);
  EXPECT_THAT(dirContainer().listManuallyLoadedBundles(),
              ::testing::Not(::testing::Contains(fresh["location"].get<std::string>())));
  EXPECT_THAT(dirContainer().listManuallyLoadedServices(), ::testing::Not(::testing::Contains("in::IPlain")));
}

// Holds a bundle's activator inside its Start until opened, and tells when one arrived.
class Gate : public test_interfaces::CoreGate {
public:
  void pass() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_opened; });
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, 30s, [this] { return m_entered; });
  }
  void open() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_opened = true;
    m_changed.notify_all();
  }
  bool opened() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_entered = false;
  bool m_opened = false;
};

class ConsoleHeldActionTest : public relay::test::ConsoleTest {
protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    gateFile = std::filesystem::path(dir.add("core_gate")).filename().string();
    dirContainer().startBundle(gateFile);
    context.RegisterService<test_interfaces::CoreGate>(gate);
  }
  void TearDown() override {
    gate->open();
    ConsoleTest::TearDown();
  }

  // The answer of `ask`, which must come while the gate is still closed (a hang fails after a
  // generous deadline rather than ending the test run).
  relay::test::HttpResponse whileHeld(const std::function<relay::test::HttpResponse()>& ask) {
    auto answer = std::async(std::launch::async, ask);
    const bool came = answer.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(came) << "no answer while the activator is held";
    if (!came) {
      gate->open();
    }
    EXPECT_FALSE(gate->opened());
    return answer.get();
  }

  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::string gateFile;
};

TEST_F(ConsoleHeldActionTest, ReadsAnswerWhileARestartIsHeldInsideAnActivator) {
  relay::us_container::ConsoleOptions options;
  options.limits.actionAnswer = 60s;
  options.limits.freshSnapshot = 200ms;
  // One serving thread: an action that held it would leave no thread for the reads.
  options.threads = 1;
  startConsole(std::move(options));
  const long id = idOf("core_gate");
  auto restarted = std::async(std::launch::async, [&] { return actOn("restart", id); });
  ASSERT_TRUE(gate->waitEntered());
  EXPECT_EQ(whileHeld([&] { return get("/healthz"); }).result_int(), 200);
  const auto metrics = whileHeld([&] { return get("/metrics"); });
  EXPECT_EQ(metrics.result_int(), 200);
  EXPECT_THAT(metrics.body(), HasSubstr("relay_bundles{state="));
  EXPECT_EQ(whileHeld([&] { return get("/"); }).result_int(), 200);
  EXPECT_EQ(whileHeld([&] { return get("/api/snapshot"); }).result_int(), 200);
  EXPECT_EQ(whileHeld([&] { return get("/api/bundles/" + std::to_string(id)); }).result_int(), 200);
  EXPECT_EQ(restarted.wait_for(0s), std::future_status::timeout) << "the action answered before it ended";
  gate->open();
  const auto answer = restarted.get();
  EXPECT_EQ(answer.result_int(), 200) << answer.body();
  EXPECT_EQ(nlohmann::json::parse(answer.body())["ok"], true);
  EXPECT_EQ(bundleNamed("core_gate")["state"], "ACTIVE");
}

TEST_F(ConsoleHeldActionTest, AnActionPastItsBoundAnswersThatItStillRuns) {
  relay::us_container::ConsoleOptions options;
  options.limits.actionAnswer = 50ms;
  startConsole(std::move(options));
  const auto answer = actOn("restart", idOf("core_gate"));
  ASSERT_TRUE(gate->waitEntered());
  EXPECT_EQ(answer.result_int(), 202) << answer.body();
  const auto outcome = nlohmann::json::parse(answer.body());
  EXPECT_EQ(outcome["ok"], false);
  EXPECT_EQ(outcome["running"], true);
  gate->open();
  // The action still completes: the next action waits for it on the worker.
  const auto after = act("load-service", "in::IPlain");
  EXPECT_EQ(after.result_int(), 200) << after.body();
  EXPECT_EQ(bundleNamed("core_gate")["state"], "ACTIVE");
}

// Each kind made by a real file change (installed, started, updated, stopped, removed, failed,
// skipped, refused) or by a followed registration (serviceLeft, serviceHeld): the host's lines
// (as the command line writes them) and the console's stream carry the same JSON, valid against
// the schema, and the metrics count it.
TEST_F(ConsoleOutcomeTest, EachWatchEventKindIsTheSameJsonOnEveryOutput) {
  std::mutex mutex;
  std::condition_variable seen;
  std::vector<std::string> lines;
  std::vector<std::string> everyLine; ///< the initial pass's too, which the metrics count
  relay::us_container::WatchOptions watchOptions;
  // Judged against a table, so that a bundle asking for another system is skipped.
  watchOptions.filterTable = relay::us_container::FilterTable{{"os", {"linux", false}}};
  watchOptions.onEvent = [&](const relay::us_container::WatchEvent& event) {
    const std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(relay::us_container::toJson(event));
    everyLine.push_back(lines.back());
    seen.notify_all();
  };
  relay::us_container::DirectoryWatcher watcher(dirContainer(), watchOptions);
  // The follower's events (a held service that left, one held as it came) go the same ways.
  relay::us_container::FollowRegistrations follow(dirContainer(), watchOptions.onEvent);
  relay::us_container::ConsoleOptions options;
  options.watcher = &watcher;
  options.follow = &follow;
  startConsole(std::move(options));
  watcher.start();
  relay::test::EventStream stream(port(), token());
  {
    // The initial pass came before the stream was open; what follows reaches both.
    const std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  const auto waitFor = [&](const std::string& kind) {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(seen.wait_for(lock, 30s, [&] {
      for (const auto& line : lines) {
        if (nlohmann::json::parse(line)["event"] == kind) {
          return true;
        }
      }
      return false;
    })) << kind;
  };
  const auto copyIn = [&](const std::string& bundle, const std::string& as) {
    const auto built = relay::test::builtBundle(bundle);
    std::filesystem::copy_file(built, dir.path() / (as + ".tmp"));
    std::filesystem::rename(dir.path() / (as + ".tmp"), dir.path() / as);
  };
  const std::string versioned = "libwd_versioned.so";
  copyIn("wd_versioned_v1", versioned);
  waitFor("started");
  copyIn("wd_versioned_v2", versioned);
  waitFor("updated");
  std::filesystem::remove(dir.path() / versioned);
  waitFor("removed");
  copyIn("wd_start_throws", "libthrows_late.so");
  waitFor("failed");
  copyIn("wd_filtered", "libelsewhere.so");
  waitFor("skipped");
  const auto writable = dir.path() / "libwritable.so";
  std::filesystem::copy_file(relay::test::builtBundle("lc_empty"), dir.path() / "writable.tmp");
  std::filesystem::permissions(dir.path() / "writable.tmp", std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  std::filesystem::rename(dir.path() / "writable.tmp", writable);
  waitFor("refused");
  copyIn("fl_provider", "libfl_provider.so");
  waitFor("started");
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(seen.wait_for(lock, 30s, [&] {
      return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("libfl_provider.so") != std::string::npos &&
               nlohmann::json::parse(line)["event"] == "started";
      });
    }));
  }
  dirContainer().loadService("fl::Greeter");
  const auto control = context.GetService(context.GetServiceReference<fl::Control>());
  control->withdraw();
  waitFor("serviceLeft");
  control->reregister();
  waitFor("serviceHeld");

  std::vector<std::string> hostLines;
  std::vector<std::string> counted;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    hostLines = lines;
    counted = everyLine;
  }
  std::vector<std::string> streamed;
  while (streamed.size() < hostLines.size()) {
    streamed.push_back(stream.nextOf("watch").data);
  }
  // The watcher's and the follower's events reach each output on their own threads, so one
  // output may order two of them, made at once, otherwise than the other.
  EXPECT_THAT(streamed, UnorderedElementsAreArray(hostLines));
  for (const auto& kind : relay::us_container::watchEventKinds) {
    EXPECT_TRUE(std::any_of(
        hostLines.begin(), hostLines.end(),
        [&](const std::string& line) { return nlohmann::json::parse(line)["event"] == kind.word; }))
        << "no " << kind.word << " event was made";
  }
  const auto metrics = get("/metrics").body();
  for (const auto& line : hostLines) {
    EXPECT_TRUE(relay::test::matchesSchema(line, "watch-event"));
  }
  for (const auto& kind : relay::us_container::watchEventKinds) {
    std::size_t count = 0;
    for (const auto& line : counted) {
      count += nlohmann::json::parse(line)["event"] == kind.word ? 1 : 0;
    }
    EXPECT_THAT(metrics, HasSubstr(std::string("relay_watch_events_total{kind=\"") + kind.word + "\"} " +
                                   std::to_string(count) + "\n"));
  }
  console.reset();
  watcher.stop();
}

} // namespace

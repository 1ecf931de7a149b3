#include "watch/watch_fixture.h"

#include <relay/us_container/configurations.h>

#include <bedrock/install.h>
#include <bedrock/trust.h>

#include <test_interfaces/config_services.h>

#include <cppmicroservices/Bundle.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace relay::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string greetingFile = "config/relay.test.greeting.json";
const std::string poolFile = "config/relay.test.pool~first.json";

/// The bundle directory's configuration folder, the framework's ConfigurationAdmin, and the
/// records of the managed service (config_greeting) and the factory (config_pool).
class ConfigFilesFixture : public WatchTest {
protected:
  void SetUp() override {
    WatchTest::SetUp();
    fs::create_directory(dir.path() / "config");
    fs::permissions(dir.path() / "config", fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
    copyIn("config_greeting", fileOf("config_greeting"));
    copyIn("config_pool", fileOf("config_pool"));
  }

  void TearDown() override {
    bedrock::cppmicroservices::set_trust({});
    WatchTest::TearDown();
  }

  void startAdmin() {
    for (auto& bundle : context.InstallBundles(RELAY_TEST_CONFIGURATION_ADMIN)) {
      bundle.Start();
    }
  }

  /// Writes `text` as the configuration file `file` (config/NAME) in place.
  void write(const std::string& file, const std::string& text) {
    std::ofstream(dir.path() / file, std::ios::trunc) << text;
  }

  /// Writes it beside the directory with `mode`, then renames it in.
  void renameInText(const std::string& file, const std::string& text,
                    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read) {
    const fs::path staged = staging.path() / fs::path(file).filename();
    std::ofstream(staged, std::ios::trunc) << text;
    fs::permissions(staged, mode);
    fs::rename(staged, dir.path() / file);
  }

  std::shared_ptr<config_test::IConfigRecord> recordOf(const std::string& which) {
    for (const auto& reference :
         context.GetServiceReferences<config_test::IConfigRecord>("(config.test=" + which + ")")) {
      return context.GetService(reference);
    }
    return nullptr;
  }

  /// Waits until the bundle's record has a call that `matches`; false when none came in time.
  bool waitForCall(const std::string& which, const std::string& call) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto record = recordOf(which)) {
        const auto calls = record->calls();
        if (std::find(calls.begin(), calls.end(), call) != calls.end()) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::vector<std::string> callsOf(const std::string& which) {
    const auto record = recordOf(which);
    return record ? record->calls() : std::vector<std::string>{};
  }

  /// The configuration `pid` as "key:kind=json, ..." ; "none" when there is none.
  std::string configured(const std::string& pid) {
    const auto records = us_container::listConfigurations(dirContainer());
    if (!records) {
      return "no ConfigurationAdmin";
    }
    for (const auto& record : *records) {
      if (record.pid == pid) {
        cppmicroservices::AnyMap properties(cppmicroservices::AnyMap::UNORDERED_MAP);
        for (const auto& [key, value] : record.properties) {
          properties.emplace(key, value);
        }
        return config_test::describe(properties);
      }
    }
    return "none";
  }

  const us_container::WatchEvent lastEventOf(const std::string& file) {
    const auto events = recorder.events();
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
      if (event->file == file) {
        return *event;
      }
    }
    return {Kind::failed, file, {}, "no event"};
  }
};

/// In both modes: following file events, and polling.
class ConfigFilesTest : public ConfigFilesFixture, public ::testing::WithParamInterface<bool> {
protected:
  us_container::WatchOptions options() const {
    auto options = fastOptions();
    options.polling = GetParam();
    return options;
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, ConfigFilesTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Polling" : "FileEvents"; });

const std::string allKinds =
    R"({"text": "hello", "count": 3, "ratio": 0.5, "on": true, "tags": ["a", 1], "nested": {"k": "v"}})";
const std::string allKindsSeen =
    R"(count:int=3, nested:map={"k" : "v"}, on:bool=true, ratio:double=0.5, tags:vector=["a",1], text:string="hello")";

TEST_P(ConfigFilesTest, FilesAddedChangedAndRemovedReachTheManagedService) {
  startAdmin();
  write(greetingFile, allKinds);
  startWatcher(options());
  ASSERT_TRUE(recorder.waitFor(Kind::installed, greetingFile));
  EXPECT_EQ(lastEventOf(greetingFile).name, "relay.test.greeting");
  ASSERT_TRUE(waitForCall("greeting", "updated " + allKindsSeen))
      << ::testing::PrintToString(callsOf("greeting"));
  EXPECT_EQ(configured("relay.test.greeting"), allKindsSeen);
  EXPECT_THAT(log.matching("Watcher installed configuration relay.test.greeting from " + greetingFile),
              ::testing::SizeIs(1));

  write(greetingFile, R"({"text": "bonjour"})");
  ASSERT_TRUE(recorder.waitFor(Kind::updated, greetingFile));
  ASSERT_TRUE(waitForCall("greeting", R"(updated text:string="bonjour")"));
  EXPECT_EQ(configured("relay.test.greeting"), R"(text:string="bonjour")");

  fs::remove(dir.path() / greetingFile);
  ASSERT_TRUE(recorder.waitFor(Kind::removed, greetingFile));
  EXPECT_EQ(lastEventOf(greetingFile).name, "relay.test.greeting");
  EXPECT_EQ(configured("relay.test.greeting"), "none");
  EXPECT_EQ(recorder.kindsOf(greetingFile), (std::vector<std::string>{"installed", "updated", "removed"}));
}

TEST_P(ConfigFilesTest, FactoryFilesMakeUpdateAndRemoveOneConfiguration) {
  startAdmin();
  startWatcher(options());
  renameInText(poolFile, R"({"size": 4})");
  ASSERT_TRUE(recorder.waitFor(Kind::installed, poolFile));
  const std::string pid = lastEventOf(poolFile).name;
  EXPECT_THAT(pid, HasSubstr("relay.test.pool"));
  ASSERT_TRUE(waitForCall("pool", "updated " + pid + " size:int=4"))
      << ::testing::PrintToString(callsOf("pool"));

  renameInText(poolFile, R"({"size": 8})");
  ASSERT_TRUE(recorder.waitFor(Kind::updated, poolFile));
  EXPECT_EQ(lastEventOf(poolFile).name, pid);
  ASSERT_TRUE(waitForCall("pool", "updated " + pid + " size:int=8"));
  EXPECT_EQ(configured(pid), "size:int=8");

  fs::remove(dir.path() / poolFile);
  ASSERT_TRUE(recorder.waitFor(Kind::removed, poolFile));
  ASSERT_TRUE(waitForCall("pool", "removed " + pid)) << ::testing::PrintToString(callsOf("pool"));
  EXPECT_EQ(configured(pid), "none");
}

TEST_P(ConfigFilesTest, FilesWaitForConfigurationAdminAndAreAppliedWhenItComes) {
  write(greetingFile, R"({"text": "late"})");
  startWatcher(options());
  EXPECT_THAT(recorder.kindsOf(greetingFile), IsEmpty());
  EXPECT_FALSE(us_container::configurationAdminAvailable(dirContainer()));
  startAdmin();
  ASSERT_TRUE(recorder.waitFor(Kind::installed, greetingFile));
  ASSERT_TRUE(waitForCall("greeting", R"(updated text:string="late")"));
}

struct BadConfigFile {
  const char* label;
  const char* file;
  const char* text;
  bool othersWrite;
  const char* reason;
};

const BadConfigFile badConfigFiles[] = {
    {"NotJson", "relay.test.greeting.json", R"({"text": "unclosed)", false, "no JSON: "},
    {"NotAnObject", "relay.test.greeting.json", R"(["text"])", false, "no JSON object"},
    {"NullValue", "relay.test.greeting.json", R"({"text": "fine", "gone": null})", false, "gone is null"},
    {"NestedNull", "relay.test.greeting.json", R"({"list": [1, {"deep": null}]})", false,
     "list[1].deep is null"},
    {"OutOfIntRange", "relay.test.greeting.json", R"({"count": 3000000000})", false,
     "outside the range of int"},
    {"KeysDifferingInCase", "relay.test.greeting.json", R"({"text": "a", "TEXT": "b"})", false,
     "only in case"},
    {"TooDeep", "relay.test.greeting.json",
     "{\"a\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}", false,
     "nested deeper"},
    {"OthersCouldWrite", "relay.test.greeting.json", R"({"text": "intruder"})", true, "writable by others"},
    {"TwoTildes", "relay.test.pool~a~b.json", R"({"size": 1})", false, "FACTORYPID~NAME.json"},
};

class BadConfigFileTest : public ConfigFilesFixture,
                          public ::testing::WithParamInterface<std::tuple<BadConfigFile, bool>> {};

INSTANTIATE_TEST_SUITE_P(Files, BadConfigFileTest,
                         ::testing::Combine(::testing::ValuesIn(badConfigFiles), ::testing::Bool()),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).label) +
                                  (std::get<1>(param.param) ? "Polling" : "FileEvents");
                         });

TEST_P(BadConfigFileTest, IsRefusedWithItsReasonAndTheConfigurationStaysAsItWas) {
  const auto& bad = std::get<0>(GetParam());
  auto watchOptions = fastOptions();
  watchOptions.polling = std::get<1>(GetParam());
  startAdmin();
  write(greetingFile, R"({"text": "good"})");
  startWatcher(watchOptions);
  ASSERT_TRUE(recorder.waitFor(Kind::installed, greetingFile));
  ASSERT_TRUE(waitForCall("greeting", R"(updated text:string="good")"));
  const auto callsBefore = callsOf("greeting");

  const std::string file = std::string("config/") + bad.file;
  renameInText(file, bad.text,
               bad.othersWrite ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                     fs::perms::others_write
                               : fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(recorder.waitFor(Kind::refused, file));
  EXPECT_THAT(lastEventOf(file).reason, HasSubstr(bad.reason));
  EXPECT_THAT(log.matching("Watcher refused " + file + ": "), ::testing::SizeIs(1));
  EXPECT_EQ(configured("relay.test.greeting"), R"(text:string="good")");

  // Written again, it is looked at again: right, it is applied; a name that is wrong stays refused.
  renameInText(file, R"({"text": "fixed"})");
  if (file != greetingFile) {
    ASSERT_TRUE(recorder.waitFor(Kind::refused, file, 2));
    EXPECT_EQ(configured("relay.test.greeting"), R"(text:string="good")");
    return;
  }
  ASSERT_TRUE(recorder.waitFor(Kind::updated, file));
  ASSERT_TRUE(waitForCall("greeting", R"(updated text:string="fixed")"));
  // Nothing of the refused file ever reached the managed service.
  for (const auto& call : callsOf("greeting")) {
    EXPECT_THAT(call, ::testing::Not(HasSubstr("intruder")));
  }
  EXPECT_EQ(callsOf("greeting").size(), callsBefore.size() + 1);
}

TEST_P(ConfigFilesTest, FilesNotListedInTheDigestsAreRefused) {
  startAdmin();
  bedrock::cppmicroservices::set_trust(
      {bedrock::trust_policy::enforce,
       std::make_shared<const bedrock::digest_list>(bedrock::digest_list::parse(
           std::string(64, '0') + "  relay.test.greeting.json\n", "test digests"))});
  write(greetingFile, R"({"text": "unlisted"})");
  startWatcher(options());
  ASSERT_TRUE(recorder.waitFor(Kind::refused, greetingFile));
  EXPECT_THAT(lastEventOf(greetingFile).reason, HasSubstr("relay.test.greeting.json"));
  EXPECT_EQ(configured("relay.test.greeting"), "none");
}

TEST_P(ConfigFilesTest, TheFolderMadeLaterIsFollowed) {
  fs::remove(dir.path() / "config");
  startAdmin();
  startWatcher(options());
  fs::create_directory(staging.path() / "config");
  std::ofstream(staging.path() / "config" / "relay.test.greeting.json") << R"({"text": "moved in"})";
  fs::rename(staging.path() / "config", dir.path() / "config");
  ASSERT_TRUE(recorder.waitFor(Kind::installed, greetingFile));
  ASSERT_TRUE(waitForCall("greeting", R"(updated text:string="moved in")"));

  fs::remove_all(dir.path() / "config");
  ASSERT_TRUE(recorder.waitFor(Kind::removed, greetingFile));
}

} // namespace
} // namespace relay::test

#include <relay/us_container/MicroServicesContainer.h>
#include <relay/us_container/held_services.h>

#include "support/bundle_dir.h"
#include "support/framework_fixture.h"
#include "support/framework_queries.h"
#include "support/log_capture.h"

#include "support/lock_wait.h"

#include <test_interfaces/core_gate.h>
#include <test_interfaces/sv_release_recorder.h>
#include <test_interfaces/sv_services.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/ServiceReference.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <ios>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

using relay::test::BundleDir;
using relay::test::CallOnAnotherThread;
using relay::test::LogCapture;
using relay::test::serviceIdText;
using relay::us_container::BundlePath;
using relay::us_container::heldServices;
using relay::us_container::heldServicesAs;
using relay::us_container::MicroServicesContainer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

class ContainerCore : public relay::test::FrameworkTest {
protected:
  BundleDir dir;
};

TEST_F(ContainerCore, FirstConstructorInstallsLoadsAndLogsNothing) {
  dir.add("core_gate");
  const auto bundlesBefore = context.GetBundles().size();
  const auto servicesBefore = context.GetServiceReferences("").size();
  const LogCapture capture;
  const MicroServicesContainer container(context, dir.hostPath());
  EXPECT_EQ(context.GetBundles().size(), bundlesBefore);
  EXPECT_EQ(context.GetServiceReferences("").size(), servicesBefore);
  EXPECT_TRUE(container.listManuallyLoadedBundles().empty());
  EXPECT_TRUE(container.listManuallyLoadedServices().empty());
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(ContainerCore, KeepsItsOwnCopyOfThePath) {
  const std::string location = dir.add("core_gate");
  auto path = std::make_unique<BundlePath>(dir.hostPath());
  MicroServicesContainer container(context, *path);
  path.reset();
  container.startAllBundles();
  EXPECT_THAT(container.listManuallyLoadedBundles(), ElementsAre(location));
}

// Holds the bundle's activator until opened, and tells when an activator arrived.
class Gate : public test_interfaces::CoreGate {
public:
  void pass() override {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return opened; });
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 30s, [this] { return entered; });
  }
  void open() {
    const std::lock_guard<std::mutex> lock(mutex);
    opened = true;
    changed.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool opened = false;
};

// Records the tags of the service objects that the factory bundle gets back.
class ReleaseRecorder final : public test_interfaces::SvReleaseRecorder {
public:
  void released(const std::string& tag) override {
    const std::lock_guard<std::mutex> lock(mutex);
    tags.push_back(tag);
  }
  std::vector<std::string> seen() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return tags;
  }

private:
  mutable std::mutex mutex;
  std::vector<std::string> tags;
};

// Takes the place of a report stream's buffer, so that a write from any thread shows at once.
class WatchedBuffer final : public std::streambuf {
public:
  bool written() const { return size.load() > 0; }
  std::string text() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return content;
  }

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char letter = traits_type::to_char_type(c);
      xsputn(&letter, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const std::lock_guard<std::mutex> lock(mutex);
    content.append(text, static_cast<std::size_t>(count));
    size = content.size();
    return count;
  }

private:
  mutable std::mutex mutex;
  std::string content;
  std::atomic<std::size_t> size{0};
};

// What a call made while another thread holds the container's lock works on: sv_factory started
// by its location, its service tagged "a" held, and a stream whose writes are watched.
struct LockScene {
  MicroServicesContainer& container;
  std::stringstream& out;
  const WatchedBuffer& written;
  std::string factoryLocation;
  std::string gateLocation;
  cppmicroservices::Bundle factory;
  cppmicroservices::ServiceReferenceU tagA;
  std::vector<std::string> listed;
  std::size_t heldCount = 0;
};

struct LockCase {
  const char* name;
  // What the call does while the start runs bundle code: a report waits for the serial path; a
  // listing reads the records as they stand; a change is queued, to run before the start returns.
  enum class Turn { waits, readsAtOnce, queued } turn;
  std::function<void(LockScene&)> call;
  // What the call must show, made once the lock's holder has finished.
  std::function<void(const LockScene&, const std::vector<std::string>& released)> afterwards;
  // Done while the call waits; the call must then see its outcome.
  std::function<void(LockScene&)> whileWaiting;
};

LockCase lockCase(const char* name, LockCase::Turn turn, std::function<void(LockScene&)> call,
                  std::function<void(const LockScene&, const std::vector<std::string>&)> afterwards,
                  std::function<void(LockScene&)> whileWaiting = {}) {
  return {name, turn, std::move(call), std::move(afterwards), std::move(whileWaiting)};
}

using Turn = LockCase::Turn;

void PrintTo(const LockCase& lockCase, std::ostream* out) {
  *out << lockCase.name;
}

class LockWaitTest : public ContainerCore, public ::testing::WithParamInterface<LockCase> {};

// One thread starts core_gate, whose activator waits inside the start, holding the container's
// serial path. A second thread's report must wait for it at once: it returns nothing, writes
// nothing and gives nothing back before the start has finished. A listing reads the records
// without waiting, and a change is queued: it returns at once, having done nothing, and its
// outcome holds once the start has returned. Neither may wait, since the start's bundle code may
// be waiting for that very thread.
TEST_P(LockWaitTest, ACallFromAnotherThreadWaitsForARunningStart) {
  const std::string gateLocation = dir.add("core_gate");
  const std::string factoryLocation = dir.add("sv_factory");
  const auto gate = std::make_shared<Gate>();
  context.RegisterService<test_interfaces::CoreGate>(gate);
  const auto recorder = std::make_shared<ReleaseRecorder>();
  context.RegisterService<test_interfaces::SvReleaseRecorder>(recorder);
  MicroServicesContainer container(context, dir.hostPath());
  container.startBundle(factoryLocation);
  container.loadService("(tag=a)");
  const auto factories = context.GetBundles(factoryLocation);
  const auto references = context.GetServiceReferences("", "(tag=a)");
  ASSERT_EQ(factories.size(), 1U);
  ASSERT_EQ(references.size(), 1U);
  WatchedBuffer buffer;
  std::stringstream out;
  out.std::ios::rdbuf(&buffer);
  LockScene scene{container,          out, buffer, factoryLocation, gateLocation, factories.front(),
                  references.front(), {}};

  std::future<void> starting = std::async(std::launch::async, [&] { container.startBundle(gateLocation); });
  ASSERT_TRUE(gate->waitEntered());
  {
    CallOnAnotherThread call([&] { GetParam().call(scene); });
    if (GetParam().turn == Turn::waits) {
      EXPECT_TRUE(call.waitsForALockIn(container)) << "the call did not wait for the container's lock";
    } else {
      EXPECT_NO_THROW(call.finish());
      EXPECT_FALSE(starting.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    }
    EXPECT_FALSE(buffer.written()) << buffer.text();
    EXPECT_THAT(recorder->seen(), IsEmpty());
    if (GetParam().whileWaiting) {
      GetParam().whileWaiting(scene);
    }
    gate->open();
    starting.get();
    if (GetParam().turn == Turn::waits) {
      EXPECT_NO_THROW(call.finish());
    }
  }
  GetParam().afterwards(scene, recorder->seen());
}

// The interface names of a service registered as a factory: its objectclass without the marker
// the framework puts first.
const std::string gamma = "[test_interfaces::SvGamma]";

INSTANTIATE_TEST_SUITE_P(
    Methods, LockWaitTest,
    ::testing::Values(
        lockCase(
            "listManuallyLoadedBundles", Turn::readsAtOnce,
            [](LockScene& s) { s.listed = std::as_const(s.container).listManuallyLoadedBundles(); },
            [](const LockScene& s, const std::vector<std::string>&) {
              EXPECT_THAT(s.listed, ElementsAre(s.factoryLocation)) << "core_gate is recorded once started";
            }),
        lockCase(
            "listManuallyLoadedServices", Turn::readsAtOnce,
            [](LockScene& s) { s.listed = std::as_const(s.container).listManuallyLoadedServices(); },
            [](const LockScene& s, const std::vector<std::string>&) {
              EXPECT_THAT(s.listed, ElementsAre(gamma));
            }),
        lockCase(
            "heldServices", Turn::readsAtOnce,
            [](LockScene& s) { s.heldCount = heldServices(std::as_const(s.container), "(tag=a)").size(); },
            [](const LockScene& s, const std::vector<std::string>&) { EXPECT_EQ(s.heldCount, 1U); }),
        lockCase(
            "heldServicesAs", Turn::readsAtOnce,
            [](LockScene& s) {
              s.heldCount =
                  heldServicesAs<test_interfaces::SvGamma>(std::as_const(s.container), "(tag=a)").size();
            },
            [](const LockScene& s, const std::vector<std::string>&) { EXPECT_EQ(s.heldCount, 1U); }),
        lockCase(
            "loadAllServices", Turn::queued, [](LockScene& s) { s.container.loadAllServices(); },
            [](const LockScene& s, const std::vector<std::string>&) {
              EXPECT_EQ(s.container.listManuallyLoadedServices().size(), 4U);
            }),
        lockCase(
            "loadServicesByTable", Turn::queued,
            [](LockScene& s) { s.container.loadServices(relay::us_container::FilterTable{}); },
            [](const LockScene& s, const std::vector<std::string>&) {
              EXPECT_EQ(s.container.listManuallyLoadedServices().size(), 4U);
            }),
        lockCase(
            "unloadService", Turn::queued, [](LockScene& s) { s.container.unloadService("(tag=a)"); },
            [](const LockScene& s, const std::vector<std::string>& released) {
              EXPECT_THAT(released, ElementsAre("a"));
              EXPECT_THAT(s.container.listManuallyLoadedServices(), IsEmpty());
            }),
        lockCase(
            "restartBundle", Turn::queued, [](LockScene& s) { s.container.restartBundle(s.factoryLocation); },
            [](const LockScene& s, const std::vector<std::string>& released) {
              EXPECT_THAT(released, ElementsAre("a"));
              EXPECT_EQ(s.factory.GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
              EXPECT_THAT(s.container.listManuallyLoadedServices(), ElementsAre(gamma));
            }),
        lockCase(
            "printAllBundlesToStream", Turn::waits, [](LockScene& s) { s.container.printAllBundles(s.out); },
            [](const LockScene& s, const std::vector<std::string>&) {
              EXPECT_THAT(s.written.text(), StartsWith("Bundles:\n"));
              EXPECT_THAT(s.written.text(), HasSubstr("    core_gate, "));
            }),
        lockCase(
            "printAllServicesToStream", Turn::waits,
            [](LockScene& s) { s.container.printAllServices(s.out); },
            [](const LockScene& s, const std::vector<std::string>&) {
              EXPECT_THAT(s.written.text(), StartsWith("Manually loaded service types:\n    " + gamma +
                                                       "\nBundle services:\n"));
              EXPECT_THAT(s.written.text(), HasSubstr("    core_gate:\n"));
            }),
        // The bundle stops while the call waits: had the call read its services before the
        // lock, it would now write them.
        lockCase(
            "printBundleServicesToStream", Turn::waits,
            [](LockScene& s) { s.container.printBundleServices(s.out, s.factory); },
            [](const LockScene& s, const std::vector<std::string>&) { EXPECT_EQ(s.written.text(), ""); },
            [](LockScene& s) { s.factory.Stop(); }),
        lockCase(
            "printServiceToStream", Turn::waits,
            [](LockScene& s) { s.container.printService(s.out, s.tagA); },
            [](const LockScene& s, const std::vector<std::string>&) {
              EXPECT_THAT(s.written.text(),
                          StartsWith("        Service id: " + serviceIdText(s.tagA) + "\n"));
            })),
    [](const ::testing::TestParamInfo<LockCase>& param) { return std::string(param.param.name); });

} // namespace

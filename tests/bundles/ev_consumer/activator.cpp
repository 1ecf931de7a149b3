/*
 * Follows ev_test::IGreeter services in two independent ways and publishes what each saw as an
 * IConsumerLog. A filtered listener writes to events_, while a tracker, with the Consumer as its
 * own customizer, writes to customizer_ and supplies the currently tracked greeters. The activator
 * opens the Consumer before registering it and closes it before letting it go. One mutex guards
 * both logs, as callbacks and log readers may be on different threads.
 */
#include <test_interfaces/ev_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/ServiceEvent.h>
#include <cppmicroservices/ServiceTracker.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cppmicroservices::ServiceReference;
using Greeters = cppmicroservices::ServiceTracker<ev_test::IGreeter>;

std::string nameOf(const cppmicroservices::ServiceReferenceBase& reference) {
  return reference.GetProperty("ev.name").ToString();
}

// Written the way a bundle author writes a consumer: a tracker over another bundle's interface,
// and a listener for the English greeters alone.
class Consumer : public ev_test::IConsumerLog,
                 public cppmicroservices::ServiceTrackerCustomizer<ev_test::IGreeter> {
public:
  // The tracker gets this object as its customizer while it is still being built; no callback
  // comes before open().
  explicit Consumer(const cppmicroservices::BundleContext& context)
      : context_(context), tracker_(context, this) {}

  void open() {
    // The listener hears only changes from here on, whereas Open() also reports greeters that
    // already exist, so customizer_ may name a greeter that events_ lacks. The filter needs both
    // parts to match: a greeter with ev.lang "fr" is tracked but never appears in events_.
    token_ = context_.AddServiceListener(
        [this](const cppmicroservices::ServiceEvent& event) {
          std::ostringstream line;
          line << event.GetType() << " " << nameOf(event.GetServiceReference());
          record(events_, line.str());
        },
        "(&(objectclass=ev_test::IGreeter)(ev.lang=en))");
    tracker_.Open();
  }

  void close() {
    // Closing the tracker calls RemovedService for each greeter still tracked, so the log gains
    // its "removed" lines here.
    tracker_.Close();
    context_.RemoveListener(std::move(token_));
  }

  std::shared_ptr<ev_test::IGreeter>
  AddingService(const ServiceReference<ev_test::IGreeter>& reference) override {
    record(customizer_, "added " + nameOf(reference));
    // The returned object is what the tracker stores and later hands out; returning null would
    // leave the greeter untracked.
    return context_.GetService(reference);
  }
  void ModifiedService(const ServiceReference<ev_test::IGreeter>& reference,
                       const std::shared_ptr<ev_test::IGreeter>&) override {
    record(customizer_, "modified " + nameOf(reference));
  }
  void RemovedService(const ServiceReference<ev_test::IGreeter>& reference,
                      const std::shared_ptr<ev_test::IGreeter>&) override {
    record(customizer_, "removed " + nameOf(reference));
  }

  std::vector<std::string> events() const override { return copy(events_); }
  std::vector<std::string> customizer() const override { return copy(customizer_); }
  std::vector<std::string> tracked() const override {
    std::vector<std::string> names;
    for (const auto& reference : tracker_.GetServiceReferences()) {
      names.push_back(nameOf(reference));
    }
    return names;
  }
  std::string best() const override {
    // The tracker picks the highest service.ranking: between rankings 1 and 3 the greeter with 3
    // answers.
    const auto greeter = tracker_.GetService();
    return greeter ? greeter->greet() : std::string();
  }
  int trackingCount() const override { return tracker_.GetTrackingCount(); }

private:
  void record(std::vector<std::string>& log, std::string line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    log.push_back(std::move(line));
  }
  std::vector<std::string> copy(const std::vector<std::string>& log) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log;
  }

  cppmicroservices::BundleContext context_;
  // Declared before the mutex and the logs, so it is destroyed after them; close() must have ended
  // its callbacks by then.
  Greeters tracker_;
  cppmicroservices::ListenerToken token_;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> customizer_;
};

class ConsumerActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    consumer_ = std::make_shared<Consumer>(context);
    consumer_->open();
    context.RegisterService<ev_test::IConsumerLog>(consumer_);
  }
  void Stop(cppmicroservices::BundleContext) override {
    consumer_->close();
    consumer_.reset();
  }

private:
  std::shared_ptr<Consumer> consumer_;
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(ConsumerActivator)

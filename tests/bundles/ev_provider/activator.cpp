/*
 * Registers two IGreeter services that differ in text, language and ranking, so that clients can
 * select by filter or by rank. Stop has nothing to withdraw by hand, since the framework
 * unregisters a bundle's services when it stops.
 */
#include <test_interfaces/ev_services.h>

#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>

#include <memory>
#include <string>
#include <utility>

namespace {

class Greeter : public ev_test::IGreeter {
public:
  explicit Greeter(std::string text) : text_(std::move(text)) {}
  std::string greet() const override { return text_; }

private:
  std::string text_;
};

// Two greeters: "hello" in English ranked 1, "bonjour" in French ranked 3.
class ProviderActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    context.RegisterService<ev_test::IGreeter>(
        std::make_shared<Greeter>("hello"),
        {{"ev.name", std::string("hello")}, {"ev.lang", std::string("en")}, {"service.ranking", 1}});
    // Registered second yet preferred: a plain IGreeter lookup compares 3 with 1 and returns
    // "bonjour", while a filter on ev.lang=en still finds "hello".
    context.RegisterService<ev_test::IGreeter>(
        std::make_shared<Greeter>("bonjour"),
        {{"ev.name", std::string("bonjour")}, {"ev.lang", std::string("fr")}, {"service.ranking", 3}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(ProviderActivator)

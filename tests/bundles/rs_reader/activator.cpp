#include <test_interfaces/fw_interfaces.h>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleActivator.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/BundleResource.h>
#include <cppmicroservices/BundleResourceStream.h>

#include <iterator>
#include <memory>
#include <string>

namespace {

std::string contentOf(const cppmicroservices::BundleResource& resource) {
  cppmicroservices::BundleResourceStream stream(resource, std::ios_base::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class Greeter : public fw_test::IGreeter {
public:
  explicit Greeter(std::string text) : m_text(std::move(text)) {}
  std::string greet() const override { return m_text; }

private:
  std::string m_text;
};

// Reads its resources at start and registers what it read: the greeting as the service, and the
// nested resource's path, size and bytes, and whether a name it does not carry is found, as
// properties.
class ReaderActivator : public cppmicroservices::BundleActivator {
public:
  void Start(cppmicroservices::BundleContext context) override {
    const auto bundle = context.GetBundle();
    const auto greeting = bundle.GetResource("greeting.txt");
    const auto nested = bundle.GetResource("/data/nested.txt");
    context.RegisterService<fw_test::IGreeter>(
        std::make_shared<Greeter>(contentOf(greeting)),
        {{"rs.nestedPath", nested.GetResourcePath()},
         {"rs.nestedName", nested.GetName()},
         {"rs.nestedSize", nested.GetSize()},
         {"rs.nested", contentOf(nested)},
         {"rs.missingFound", static_cast<bool>(bundle.GetResource("missing.txt"))}});
  }
  void Stop(cppmicroservices::BundleContext) override {}
};

} // namespace

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(ReaderActivator)

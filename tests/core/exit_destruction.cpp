// A container that lives until the program exits, as a host's static one does: it is destroyed
// after the main thread's thread_local objects, and its destructor still takes its own lock and
// empties it. Under AddressSanitizer a lock that kept its holds in such an object reads freed
// memory here.
#include <relay/us_container/MicroServicesContainer.h>

#include <bedrock/install.h>
#include <kit/filesystem.h>

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace {

class StartedFramework {
public:
  StartedFramework() : m_framework(cppmicroservices::FrameworkFactory().NewFramework()) {
    m_framework.Start();
    bedrock::cppmicroservices::set_framework_context(m_framework.GetBundleContext());
  }
  ~StartedFramework() {
    bedrock::cppmicroservices::set_framework_context({});
    m_framework.Stop();
    m_framework.WaitForStop(std::chrono::seconds(10));
  }
  StartedFramework(const StartedFramework&) = delete;
  StartedFramework& operator=(const StartedFramework&) = delete;

  cppmicroservices::BundleContext context() { return m_framework.GetBundleContext(); }

private:
  cppmicroservices::Framework m_framework;
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: exit_destruction BUNDLE_DIRECTORY\n";
    return 2;
  }
  static StartedFramework framework;
  static relay::us_container::MicroServicesContainer container(framework.context(),
                                                               kit::filesystem::path(argv[1]));
  container.loadService("(objectclass=*)");
  return EXIT_SUCCESS;
}

#include "support/session.h"

#include <bedrock/install.h>

#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>

#include <chrono>

namespace relay::bench {

Session::Session() : m_framework(cppmicroservices::FrameworkFactory().NewFramework()) {
  m_framework.Start();
  context = m_framework.GetBundleContext();
  bedrock::cppmicroservices::set_framework_context(context);
}

Session::~Session() {
  bedrock::cppmicroservices::set_framework_context(cppmicroservices::BundleContext());
  try {
    m_framework.Stop();
    m_framework.WaitForStop(std::chrono::seconds(60));
  } catch (...) {
    // A framework that fails to stop at the end of a measurement changes no figure.
  }
}

} // namespace relay::bench

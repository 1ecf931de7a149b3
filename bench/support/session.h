#pragma once

#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Framework.h>

namespace relay::bench {

/// A framework started for one measurement and handed to the host's installer; stopped and
/// withdrawn from the installer at the end.
class Session {
public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  cppmicroservices::BundleContext context;

private:
  cppmicroservices::Framework m_framework;
};

} // namespace relay::bench

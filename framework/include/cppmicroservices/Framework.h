#pragma once

#include "cppmicroservices/Bundle.h"
#include "cppmicroservices/FrameworkConfig.h"

#include <chrono>
#include <memory>

namespace cppmicroservices {

class FrameworkEvent;

/// The system bundle (id 0). Start, Stop and the other Bundle operations apply to the whole
/// framework: stopping it stops every bundle.
class US_Framework_EXPORT Framework : public Bundle {
public:
  explicit Framework(Bundle b);
  Framework(const Framework& fw);
  Framework(Framework&& fw) noexcept;
  Framework& operator=(const Framework& fw);
  Framework& operator=(Framework&& fw) noexcept;

  /// Makes the system bundle's context valid without starting it (state STARTING).
  void Init();
  /// Waits until the framework has stopped: FRAMEWORK_STOPPED, or FRAMEWORK_WAIT_TIMEDOUT.
  FrameworkEvent WaitForStop(const std::chrono::milliseconds& timeout);

private:
  friend class FrameworkFactory;
};

} // namespace cppmicroservices

/*
 * Carries the outcome of a framework operation as a small value: a type, the bundle concerned, a
 * message and an optional exception. The class declares no copy operations, so copies share one
 * data object through the pointer.
 */
#pragma once

#include "cppmicroservices/FrameworkExport.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

namespace cppmicroservices {

class Bundle;
struct FrameworkEventData;

/// What happened to the framework, as WaitForStop reports it.
class US_Framework_EXPORT FrameworkEvent {
public:
  // The values are separate bits with gaps between them, so they suit masks but not array indexes.
  enum Type : uint32_t {
    FRAMEWORK_STARTED = 0x00000001,
    FRAMEWORK_ERROR = 0x00000002,
    FRAMEWORK_WARNING = 0x00000010,
    FRAMEWORK_INFO = 0x00000020,
    FRAMEWORK_STOPPED = 0x00000040,
    FRAMEWORK_STOPPED_UPDATE = 0x00000080,
    FRAMEWORK_WAIT_TIMEDOUT = 0x00000200
  };

  FrameworkEvent();
  FrameworkEvent(Type type, const Bundle& bundle, const std::string& message,
                 const std::exception_ptr exception = nullptr);

  explicit operator bool() const;
  Bundle GetBundle() const;
  std::string GetMessage() const;
  std::exception_ptr GetThrowable() const;
  Type GetType() const;

private:
  std::shared_ptr<FrameworkEventData> d;
};

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, FrameworkEvent::Type eventType);
US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const FrameworkEvent& evt);
// Not a friend, so it can compare events only through their public methods.
US_Framework_EXPORT bool operator==(const FrameworkEvent& rhs, const FrameworkEvent& lhs);

} // namespace cppmicroservices

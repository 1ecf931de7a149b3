#pragma once

#include "cppmicroservices/FrameworkConfig.h"
#include "cppmicroservices/ServiceException.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

template <class T> const std::string& us_service_interface_iid();

namespace cppmicroservices {

class ServiceFactory;

/// Interface name to the service object cast to that interface.
using InterfaceMap = std::unordered_map<std::string, std::shared_ptr<void>>;
using InterfaceMapPtr = std::shared_ptr<InterfaceMap>;
using InterfaceMapConstPtr = std::shared_ptr<const InterfaceMap>;

namespace detail {

US_Framework_EXPORT std::string GetDemangledName(const std::type_info& typeInfo);

/// The key under which a factory registration carries its ServiceFactory.
inline const std::string& FactoryInterfaceId() {
  static const std::string id("org.cppmicroservices.factory");
  return id;
}

template <class... Interfaces> std::vector<std::string> InterfaceNames() {
  return {us_service_interface_iid<Interfaces>()...};
}

template <class T, class... List> struct Contains : std::false_type {};
template <class T, class Head, class... Rest>
struct Contains<T, Head, Rest...>
    : std::conditional_t<std::is_same<T, Head>::value, std::true_type, Contains<T, Rest...>> {};

} // namespace detail
} // namespace cppmicroservices

/// The name under which services of interface T are registered: its demangled type name.
template <class T> const std::string& us_service_interface_iid() {
  static const std::string name = cppmicroservices::detail::GetDemangledName(typeid(T));
  return name;
}

template <> inline const std::string& us_service_interface_iid<void>() {
  static const std::string name;
  return name;
}

#define CPPMICROSERVICES_DECLARE_SERVICE_INTERFACE(_service_interface_type, _service_interface_id)           \
  template <> inline const std::string& us_service_interface_iid<_service_interface_type>() {                \
    static const std::string name(_service_interface_id);                                                    \
    return name;                                                                                             \
  }

namespace cppmicroservices {

/// Builds the interface map of an implementation (one entry per interface) or of a factory.
template <class... Interfaces> class MakeInterfaceMap {
public:
  template <class Impl>
  MakeInterfaceMap(const std::shared_ptr<Impl>& impl)
      : interfaces_(std::static_pointer_cast<Interfaces>(impl)...) {}

  MakeInterfaceMap(std::shared_ptr<ServiceFactory> factory) : m_factory(std::move(factory)) {
    if (!m_factory) {
      // The installed framework throws its ServiceException, a std::runtime_error.
      throw std::runtime_error("The service factory argument must not be nullptr.");
    }
  }

  operator InterfaceMapPtr() { return getInterfaceMap(); }
  operator InterfaceMapConstPtr() { return InterfaceMapConstPtr(getInterfaceMap()); }

private:
  InterfaceMapPtr getInterfaceMap() {
    auto map = std::make_shared<InterfaceMap>();
    // The last interface goes in first, as in the real framework: the map's iteration order,
    // which follows the order of insertion, shows wherever a caller walks the map.
    insertLastFirst(*map, std::index_sequence_for<Interfaces...>());
    if (m_factory) {
      map->emplace(detail::FactoryInterfaceId(), std::static_pointer_cast<void>(m_factory));
    }
    return map;
  }

  template <std::size_t... Index> void insertLastFirst(InterfaceMap& map, std::index_sequence<Index...>) {
    (insertAt<sizeof...(Interfaces) - 1 - Index>(map), ...);
  }
  template <std::size_t Index> void insertAt(InterfaceMap& map) {
    using Interface = std::tuple_element_t<Index, std::tuple<Interfaces...>>;
    map.emplace(us_service_interface_iid<Interface>(),
                std::static_pointer_cast<void>(std::get<Index>(interfaces_)));
  }

  std::shared_ptr<ServiceFactory> m_factory;
  std::tuple<std::shared_ptr<Interfaces>...> interfaces_;
};

template <class Interface> std::shared_ptr<Interface> ExtractInterface(const InterfaceMapConstPtr& map) {
  if (!map) {
    return nullptr;
  }
  const auto found = map->find(us_service_interface_iid<Interface>());
  return found != map->end() ? std::static_pointer_cast<Interface>(found->second) : nullptr;
}

inline std::shared_ptr<void> ExtractInterface(const InterfaceMapConstPtr& map,
                                              const std::string& interfaceId) {
  if (!map) {
    return nullptr;
  }
  if (interfaceId.empty()) {
    return map->empty() ? nullptr : map->begin()->second;
  }
  const auto found = map->find(interfaceId);
  return found != map->end() ? found->second : nullptr;
}

template <class T> std::shared_ptr<ServiceFactory> ToFactory(const std::shared_ptr<T>& factory) {
  return std::static_pointer_cast<ServiceFactory>(factory);
}

} // namespace cppmicroservices

/*
 * Turns a type_info's mangled name into readable C++ through the ABI's demangler, falling back to
 * the raw name when demangling fails.
 */
#include <cppmicroservices/ServiceInterface.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace cppmicroservices::detail {

std::string GetDemangledName(const std::type_info& typeInfo) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeInfo.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(typeInfo.name());
}

} // namespace cppmicroservices::detail

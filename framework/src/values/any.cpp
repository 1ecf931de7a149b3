#include <cppmicroservices/Any.h>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace cppmicroservices {

namespace {

std::string readableTypeName(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

void writeQuoted(std::ostream& os, const std::string& text) {
  os << '"';
  for (const char c : text) {
    switch (c) {
    case '"':
      os << "\\\"";
      break;
    case '\\':
      os << "\\\\";
      break;
    case '\b':
      os << "\\b";
      break;
    case '\f':
      os << "\\f";
      break;
    case '\n':
      os << "\\n";
      break;
    case '\r':
      os << "\\r";
      break;
    case '\t':
      os << "\\t";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        os << escaped;
      } else {
        os << c;
      }
    }
  }
  os << '"';
}

} // namespace

std::string Any::ToString() const {
  if (!content_) {
    throw std::logic_error("empty any");
  }
  return content_->toText();
}

std::string Any::ToStringNoExcept() const {
  return content_ ? content_->toText() : std::string();
}

namespace detail {

void newlineAndIndent(std::ostream& os, std::uint8_t increment, std::int32_t indent) {
  if (increment > 0) {
    os << '\n' << std::string(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' ');
  }
}

void writeText(std::ostream& os, const Any& value) {
  os << value.ToString();
}

void writeJson(std::ostream& os, const Any& value, std::uint8_t increment, std::int32_t indent) {
  if (value.content_) {
    value.content_->writeJson(os, increment, indent);
  } else {
    os << "null";
  }
}

void writeJson(std::ostream& os, const std::string& value, std::uint8_t, std::int32_t) {
  writeQuoted(os, value);
}

void writeJson(std::ostream& os, bool value, std::uint8_t, std::int32_t) {
  os << (value ? "true" : "false");
}

void throwEmptyComparison() {
  throw std::logic_error("cannot compare a value with an empty Any");
}

void throwBadAnyCast(const std::string& function, const std::type_info& source,
                     const std::type_info& target) {
  throw BadAnyCastException("cppmicroservices::BadAnyCastException: " + function +
                            ": Failed to convert from cppmicroservices::Any type " +
                            readableTypeName(source) + " to target type " + readableTypeName(target));
}

} // namespace detail
} // namespace cppmicroservices

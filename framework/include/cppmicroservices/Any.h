#pragma once

#include "cppmicroservices/FrameworkExport.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace cppmicroservices {

class Any;
class AnyMap;

namespace detail {

// Significant digits used for every floating point value, in text and JSON alike.
constexpr int kFloatingPrecision = 12;

// Text and JSON writers. Overloads are picked by the held type; the template fallback streams the
// value with operator<<, so a held type without one does not compile, as with the installed framework.
// `increment` is the indent step (0 means one line), `indent` the indent of the current level.
US_Framework_EXPORT void newlineAndIndent(std::ostream& os, std::uint8_t increment, std::int32_t indent);

US_Framework_EXPORT void writeText(std::ostream& os, const Any& value);
US_Framework_EXPORT void writeText(std::ostream& os, const AnyMap& value);
US_Framework_EXPORT void writeJson(std::ostream& os, const Any& value, std::uint8_t increment,
                                   std::int32_t indent);
US_Framework_EXPORT void writeJson(std::ostream& os, const AnyMap& value, std::uint8_t increment,
                                   std::int32_t indent);
US_Framework_EXPORT void writeJson(std::ostream& os, const std::string& value, std::uint8_t increment,
                                   std::int32_t indent);
US_Framework_EXPORT void writeJson(std::ostream& os, bool value, std::uint8_t increment, std::int32_t indent);

template <class T> void writeText(std::ostream& os, const T& value);
template <class T>
void writeJson(std::ostream& os, const T& value, std::uint8_t increment, std::int32_t indent);
template <class E> void writeText(std::ostream& os, const std::vector<E>& value);
template <class E>
void writeJson(std::ostream& os, const std::vector<E>& value, std::uint8_t increment, std::int32_t indent);
template <class E> void writeText(std::ostream& os, const std::list<E>& value);
template <class E>
void writeJson(std::ostream& os, const std::list<E>& value, std::uint8_t increment, std::int32_t indent);
template <class E> void writeText(std::ostream& os, const std::set<E>& value);
template <class E>
void writeJson(std::ostream& os, const std::set<E>& value, std::uint8_t increment, std::int32_t indent);
template <class K, class V> void writeText(std::ostream& os, const std::map<K, V>& value);
template <class K, class V>
void writeJson(std::ostream& os, const std::map<K, V>& value, std::uint8_t increment, std::int32_t indent);

template <class T> void writeText(std::ostream& os, const T& value) {
  if constexpr (std::is_floating_point_v<T>) {
    const auto previous = os.precision(kFloatingPrecision);
    os << value;
    os.precision(previous);
  } else {
    os << value;
  }
}

template <class T> void writeJson(std::ostream& os, const T& value, std::uint8_t, std::int32_t) {
  writeText(os, value);
}

template <class Iterator> void writeSequenceText(std::ostream& os, Iterator first, Iterator last) {
  os << '[';
  for (auto it = first; it != last; ++it) {
    if (it != first) {
      os << ',';
    }
    writeText(os, *it);
  }
  os << ']';
}

template <class Iterator>
void writeSequenceJson(std::ostream& os, Iterator first, Iterator last, std::uint8_t increment,
                       std::int32_t indent) {
  if (first == last) {
    os << "[]";
    return;
  }
  os << '[';
  for (auto it = first; it != last; ++it) {
    if (it != first) {
      os << ',';
    }
    newlineAndIndent(os, increment, indent);
    writeJson(os, *it, increment, indent + increment);
  }
  newlineAndIndent(os, increment, indent - increment);
  os << ']';
}

// Keys, and values other than Any, of a mapping are streamed as they are, in text and JSON alike:
// a JSON key is put in quotes unescaped, a std::map<std::string, std::string> value unquoted.
template <class V> void writeMappedText(std::ostream& os, const V& value) {
  if constexpr (std::is_same_v<V, Any>) {
    writeText(os, value);
  } else {
    os << value;
  }
}

template <class V>
void writeMappedJson(std::ostream& os, const V& value, std::uint8_t increment, std::int32_t indent) {
  if constexpr (std::is_same_v<V, Any>) {
    writeJson(os, value, increment, indent);
  } else {
    os << value;
  }
}

template <class Iterator> void writeMappingText(std::ostream& os, Iterator first, Iterator last) {
  os << '{';
  for (auto it = first; it != last; ++it) {
    if (it != first) {
      os << ", ";
    }
    os << it->first << " : ";
    writeMappedText(os, it->second);
  }
  os << '}';
}

template <class Iterator>
void writeMappingJson(std::ostream& os, Iterator first, Iterator last, std::uint8_t increment,
                      std::int32_t indent) {
  if (first == last) {
    os << "{}";
    return;
  }
  os << '{';
  for (auto it = first; it != last; ++it) {
    if (it != first) {
      os << ", ";
    }
    newlineAndIndent(os, increment, indent);
    os << '"' << it->first << "\" : ";
    writeMappedJson(os, it->second, increment, indent + increment);
  }
  newlineAndIndent(os, increment, indent - increment);
  os << '}';
}

template <class E> void writeText(std::ostream& os, const std::vector<E>& value) {
  writeSequenceText(os, value.begin(), value.end());
}
template <class E>
void writeJson(std::ostream& os, const std::vector<E>& value, std::uint8_t increment, std::int32_t indent) {
  writeSequenceJson(os, value.begin(), value.end(), increment, indent);
}
template <class E> void writeText(std::ostream& os, const std::list<E>& value) {
  writeSequenceText(os, value.begin(), value.end());
}
template <class E>
void writeJson(std::ostream& os, const std::list<E>& value, std::uint8_t increment, std::int32_t indent) {
  writeSequenceJson(os, value.begin(), value.end(), increment, indent);
}
template <class E> void writeText(std::ostream& os, const std::set<E>& value) {
  writeSequenceText(os, value.begin(), value.end());
}
template <class E>
void writeJson(std::ostream& os, const std::set<E>& value, std::uint8_t increment, std::int32_t indent) {
  writeSequenceJson(os, value.begin(), value.end(), increment, indent);
}
template <class K, class V> void writeText(std::ostream& os, const std::map<K, V>& value) {
  writeMappingText(os, value.begin(), value.end());
}
template <class K, class V>
void writeJson(std::ostream& os, const std::map<K, V>& value, std::uint8_t increment, std::int32_t indent) {
  writeMappingJson(os, value.begin(), value.end(), increment, indent);
}

// Equality of held values where the type offers operator==; values of other types never compare equal.
template <class T, class = void> struct HasEquality : std::false_type {};
template <class T>
struct HasEquality<T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>>
    : std::true_type {};

template <class T> bool heldEqual(const T& lhs, const T& rhs) {
  if constexpr (HasEquality<T>::value) {
    return static_cast<bool>(lhs == rhs);
  } else {
    return false;
  }
}

[[noreturn]] US_Framework_EXPORT void throwEmptyComparison();

[[noreturn]] US_Framework_EXPORT void
throwBadAnyCast(const std::string& function, const std::type_info& source, const std::type_info& target);

} // namespace detail

/// A value of any copyable type, with type-checked access through any_cast.
class US_Framework_EXPORT Any {
public:
  Any() = default;

  template <typename ValueType>
  Any(const ValueType& value) : content_(std::make_unique<Holder<ValueType>>(value)) {}

  template <typename ValueType, typename = std::enable_if_t<!std::is_same_v<Any, std::decay_t<ValueType>> &&
                                                            !std::is_reference_v<ValueType>>>
  Any(ValueType&& value) : content_(std::make_unique<Holder<std::decay_t<ValueType>>>(std::move(value))) {}

  Any(const Any& other) : content_(other.content_ ? other.content_->clone() : nullptr) {}
  Any(Any&& other) noexcept = default;
  ~Any() = default;

  Any& operator=(const Any& rhs) {
    Any(rhs).Swap(*this);
    return *this;
  }
  Any& operator=(Any&& rhs) noexcept = default;

  template <typename ValueType> Any& operator=(const ValueType& rhs) {
    Any(rhs).Swap(*this);
    return *this;
  }

  template <typename ValueType, typename = std::enable_if_t<!std::is_same_v<Any, std::decay_t<ValueType>> &&
                                                            !std::is_reference_v<ValueType>>>
  Any& operator=(ValueType&& rhs) {
    content_ = std::make_unique<Holder<std::decay_t<ValueType>>>(std::move(rhs));
    return *this;
  }

  Any& Swap(Any& rhs) noexcept {
    content_.swap(rhs.content_);
    return *this;
  }

  /// True when this holds a value of type ValueType that compares equal to val.
  template <typename ValueType> bool operator==(const ValueType& val) const {
    if (Type() != typeid(ValueType)) {
      return false;
    }
    return detail::heldEqual(static_cast<const Holder<ValueType>&>(*content_).held, val);
  }

  /// Both must hold equal values of one type. An empty right-hand side throws std::logic_error
  /// (other frameworks crash there); an empty left-hand side is unequal to any value.
  bool operator==(const Any& rhs) const {
    if (!rhs.content_) {
      detail::throwEmptyComparison();
    }
    return content_ && content_->equals(rhs);
  }

  template <typename ValueType> bool operator!=(const ValueType& val) const { return !operator==(val); }

  bool Empty() const { return !content_; }

  /// The text form of the value; throws std::logic_error "empty any" when empty.
  std::string ToString() const;

  /// Like ToString, but gives an empty string for an empty value. An empty value nested in a
  /// container still throws std::logic_error "empty any", as with the installed framework.
  std::string ToStringNoExcept() const;

  std::string ToJSON(std::uint8_t increment, std::int32_t indent) const {
    return content_ ? content_->toJson(increment, indent) : std::string("null");
  }

  std::string ToJSON(bool prettyPrint = false) const {
    const std::uint8_t increment = prettyPrint ? 4 : 0;
    return ToJSON(increment, increment);
  }

  /// typeid(void) when empty.
  const std::type_info& Type() const { return content_ ? content_->type() : typeid(void); }

private:
  class Placeholder {
  public:
    virtual ~Placeholder() = default;
    virtual std::string toText() const = 0;
    virtual std::string toJson(std::uint8_t increment, std::int32_t indent) const = 0;
    /// Writes into the enclosing value's stream, so that a nested value needs no stream of its own.
    virtual void writeJson(std::ostream& os, std::uint8_t increment, std::int32_t indent) const = 0;
    virtual const std::type_info& type() const = 0;
    virtual std::unique_ptr<Placeholder> clone() const = 0;
    virtual bool equals(const Any& other) const = 0;
  };

  template <typename ValueType> class Holder final : public Placeholder {
  public:
    explicit Holder(const ValueType& value) : held(value) {}
    explicit Holder(ValueType&& value) : held(std::move(value)) {}

    std::string toText() const override {
      std::ostringstream os;
      detail::writeText(os, held);
      return os.str();
    }
    std::string toJson(std::uint8_t increment, std::int32_t indent) const override {
      std::ostringstream os;
      detail::writeJson(os, held, increment, indent);
      return os.str();
    }
    void writeJson(std::ostream& os, std::uint8_t increment, std::int32_t indent) const override {
      detail::writeJson(os, held, increment, indent);
    }
    const std::type_info& type() const override { return typeid(ValueType); }
    std::unique_ptr<Placeholder> clone() const override { return std::make_unique<Holder>(held); }
    // This value on the left, so that containers compare their elements in order.
    bool equals(const Any& other) const override {
      return other.Type() == typeid(ValueType) &&
             detail::heldEqual(held, static_cast<const Holder&>(*other.content_).held);
    }

    ValueType held;
  };

  template <typename ValueType> friend ValueType* any_cast(Any* operand);
  friend void detail::writeJson(std::ostream& os, const Any& value, std::uint8_t increment,
                                std::int32_t indent);

  std::unique_ptr<Placeholder> content_;
};

/// Thrown when any_cast or ref_any_cast asks for a type other than the held one.
class BadAnyCastException : public std::bad_cast {
public:
  BadAnyCastException(std::string msg = "") : message_(std::move(msg)) {}
  const char* what() const noexcept override {
    return message_.empty()
               ? "cppmicroservices::BadAnyCastException: failed conversion using cppmicroservices::any_cast"
               : message_.c_str();
  }

private:
  std::string message_;
};

/// A pointer to the held value, or nullptr when operand is null or holds another type.
template <typename ValueType> ValueType* any_cast(Any* operand) {
  if (!operand || !operand->content_ || operand->Type() != typeid(ValueType)) {
    return nullptr;
  }
  return &static_cast<Any::Holder<ValueType>*>(operand->content_.get())->held;
}

template <typename ValueType> const ValueType* any_cast(const Any* operand) {
  return any_cast<ValueType>(const_cast<Any*>(operand));
}

/// A copy of the held value; throws BadAnyCastException on a type mismatch.
template <typename ValueType> ValueType any_cast(const Any& operand) {
  const auto* result = any_cast<ValueType>(&operand);
  if (!result) {
    detail::throwBadAnyCast("any_cast", operand.Type(), typeid(ValueType));
  }
  return *result;
}

template <typename ValueType> ValueType any_cast(Any& operand) {
  auto* result = any_cast<ValueType>(&operand);
  if (!result) {
    detail::throwBadAnyCast("any_cast", operand.Type(), typeid(ValueType));
  }
  return *result;
}

/// A reference to the held value; throws BadAnyCastException on a type mismatch.
template <typename ValueType> const ValueType& ref_any_cast(const Any& operand) {
  const auto* result = any_cast<ValueType>(&operand);
  if (!result) {
    detail::throwBadAnyCast("ref_any_cast", operand.Type(), typeid(ValueType));
  }
  return *result;
}

template <typename ValueType> ValueType& ref_any_cast(Any& operand) {
  auto* result = any_cast<ValueType>(&operand);
  if (!result) {
    detail::throwBadAnyCast("ref_any_cast", operand.Type(), typeid(ValueType));
  }
  return *result;
}

} // namespace cppmicroservices

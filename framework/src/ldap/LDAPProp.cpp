/*
 * Builds LDAP filter strings from C++ operators. An LDAPProp holds an attribute name, and its
 * comparisons return an LDAPPropExpr, which wraps either a finished filter term or nothing. The
 * empty expression is neutral: negating it leaves it empty, and joining it with another term gives
 * that other term. Nothing is parsed here, so a malformed value goes unnoticed until the string is
 * read as a filter.
 */
#include <cppmicroservices/LDAPProp.h>

#include <stdexcept>
#include <utility>

namespace cppmicroservices {

namespace {

// An empty value leaves the comparison out, so that optional terms can be joined as they come.
LDAPPropExpr comparison(const std::string& property, const char* op, const std::string& value) {
  if (value.empty()) {
    return LDAPPropExpr();
  }
  // The value goes in as given, so with "=" an unescaped '*' in it acts as a wildcard.
  return LDAPPropExpr("(" + property + op + value + ")");
}

} // namespace

LDAPPropExpr::LDAPPropExpr() = default;

LDAPPropExpr::LDAPPropExpr(std::string expr) : m_ldapExpr(std::move(expr)) {}

// Negates in place and returns the same object, so the operand itself is changed after the call.
LDAPPropExpr& LDAPPropExpr::operator!() {
  if (!m_ldapExpr.empty()) {
    m_ldapExpr = "(!" + m_ldapExpr + ")";
  }
  return *this;
}

LDAPPropExpr::operator std::string() const {
  return m_ldapExpr;
}

bool LDAPPropExpr::IsNull() const {
  return m_ldapExpr.empty();
}

// Lets a filter grow from an empty expression: adding (a=1), (b=2) and (c=3) in turn gives
// "(|(|(a=1)(b=2))(c=3))".
LDAPPropExpr& LDAPPropExpr::operator|=(const LDAPPropExpr& right) {
  *this = *this || right;
  return *this;
}

LDAPPropExpr& LDAPPropExpr::operator&=(const LDAPPropExpr& right) {
  *this = *this && right;
  return *this;
}

LDAPProp::LDAPProp(std::string property) : m_property(std::move(property)) {
  if (m_property.empty()) {
    throw std::invalid_argument("property must not be empty");
  }
}

LDAPPropExpr LDAPProp::operator==(const std::string& s) const {
  return comparison(m_property, "=", s);
}

LDAPPropExpr LDAPProp::operator==(const Any& s) const {
  return operator==(s.ToString());
}

LDAPPropExpr LDAPProp::operator==(bool b) const {
  // The explicit std::string matters: a bare const char* converts to bool in preference to a class
  // type, so this overload would call itself without end.
  return operator==(std::string(b ? "true" : "false"));
}

LDAPProp::operator LDAPPropExpr() const {
  return LDAPPropExpr("(" + m_property + "=*)");
}

LDAPPropExpr LDAPProp::operator!() const {
  return LDAPPropExpr("(!(" + m_property + "=*))");
}

// An empty s gives an empty expression here too, not a test for a non-empty value.
LDAPPropExpr LDAPProp::operator!=(const std::string& s) const {
  auto equal = operator==(s);
  return !equal;
}

LDAPPropExpr LDAPProp::operator!=(const Any& s) const {
  return operator!=(s.ToString());
}

LDAPPropExpr LDAPProp::operator>=(const std::string& s) const {
  return comparison(m_property, ">=", s);
}

LDAPPropExpr LDAPProp::operator>=(const Any& s) const {
  return operator>=(s.ToString());
}

LDAPPropExpr LDAPProp::operator<=(const std::string& s) const {
  return comparison(m_property, "<=", s);
}

LDAPPropExpr LDAPProp::operator<=(const Any& s) const {
  return operator<=(s.ToString());
}

LDAPPropExpr LDAPProp::Approx(const std::string& s) const {
  return comparison(m_property, "~=", s);
}

LDAPPropExpr LDAPProp::Approx(const Any& s) const {
  return Approx(s.ToString());
}

} // namespace cppmicroservices

// Joining (a=1) and (b=2) gives "(&(a=1)(b=2))". Being overloaded, the operator evaluates both
// operands, without the built-in short circuit.
cppmicroservices::LDAPPropExpr operator&&(const cppmicroservices::LDAPPropExpr& left,
                                          const cppmicroservices::LDAPPropExpr& right) {
  if (left.IsNull()) {
    return right;
  }
  if (right.IsNull()) {
    return left;
  }
  return cppmicroservices::LDAPPropExpr("(&" + static_cast<std::string>(left) +
                                        static_cast<std::string>(right) + ")");
}

cppmicroservices::LDAPPropExpr operator||(const cppmicroservices::LDAPPropExpr& left,
                                          const cppmicroservices::LDAPPropExpr& right) {
  if (left.IsNull()) {
    return right;
  }
  if (right.IsNull()) {
    return left;
  }
  return cppmicroservices::LDAPPropExpr("(|" + static_cast<std::string>(left) +
                                        static_cast<std::string>(right) + ")");
}

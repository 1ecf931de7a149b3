#pragma once

#include "cppmicroservices/Any.h"
#include "cppmicroservices/FrameworkConfig.h"

#include <sstream>
#include <string>

namespace cppmicroservices {

/// A piece of LDAP filter text built from LDAPProp comparisons joined with &&, || and !.
class US_Framework_EXPORT LDAPPropExpr {
public:
  LDAPPropExpr();
  explicit LDAPPropExpr(std::string expr);

  /// Negates this expression in place.
  LDAPPropExpr& operator!();
  operator std::string() const;
  bool IsNull() const;

  LDAPPropExpr& operator|=(const LDAPPropExpr& right);
  LDAPPropExpr& operator&=(const LDAPPropExpr& right);

private:
  std::string m_ldapExpr;
};

/// A property name to compare, e.g. `LDAPProp("rank") >= 3 && LDAPProp("name") == "x"`. The
/// values are written into the filter as they print, without escaping; an empty std::string
/// leaves the comparison out.
class US_Framework_EXPORT LDAPProp {
public:
  LDAPProp(std::string property);

  LDAPPropExpr operator==(const std::string& s) const;
  LDAPPropExpr operator==(const cppmicroservices::Any& s) const;
  LDAPPropExpr operator==(bool b) const;
  // Unlike the string overload, whatever prints empty still compares, as in the installed framework.
  template <class T> LDAPPropExpr operator==(const T& s) const {
    return LDAPPropExpr("(" + m_property + "=" + text(s) + ")");
  }

  /// Presence: "(name=*)".
  operator LDAPPropExpr() const;
  /// Absence: "(!(name=*))".
  LDAPPropExpr operator!() const;

  LDAPPropExpr operator!=(const std::string& s) const;
  LDAPPropExpr operator!=(const cppmicroservices::Any& s) const;
  template <class T> LDAPPropExpr operator!=(const T& s) const { return operator!=(text(s)); }

  LDAPPropExpr operator>=(const std::string& s) const;
  LDAPPropExpr operator>=(const cppmicroservices::Any& s) const;
  template <class T> LDAPPropExpr operator>=(const T& s) const { return operator>=(text(s)); }

  LDAPPropExpr operator<=(const std::string& s) const;
  LDAPPropExpr operator<=(const cppmicroservices::Any& s) const;
  template <class T> LDAPPropExpr operator<=(const T& s) const { return operator<=(text(s)); }

  LDAPPropExpr Approx(const std::string& s) const;
  LDAPPropExpr Approx(const cppmicroservices::Any& s) const;
  template <class T> LDAPPropExpr Approx(const T& s) const { return Approx(text(s)); }

private:
  template <class T> static std::string text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }

  LDAPProp& operator=(const LDAPProp&) = delete;

  std::string m_property;
};

} // namespace cppmicroservices

US_Framework_EXPORT cppmicroservices::LDAPPropExpr operator&&(const cppmicroservices::LDAPPropExpr& left,
                                                              const cppmicroservices::LDAPPropExpr& right);
US_Framework_EXPORT cppmicroservices::LDAPPropExpr operator||(const cppmicroservices::LDAPPropExpr& left,
                                                              const cppmicroservices::LDAPPropExpr& right);

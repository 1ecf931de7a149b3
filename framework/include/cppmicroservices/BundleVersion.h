#pragma once

#include "cppmicroservices/FrameworkConfig.h"

#include <ostream>
#include <string>

namespace cppmicroservices {

/// A bundle's version: major.minor.micro[.qualifier].
class US_Framework_EXPORT BundleVersion {
public:
  static BundleVersion EmptyVersion();
  static BundleVersion UndefinedVersion();

  BundleVersion(unsigned int majorVersion, unsigned int minorVersion, unsigned int microVersion);
  BundleVersion(unsigned int majorVersion, unsigned int minorVersion, unsigned int microVersion,
                std::string qualifier);
  /// Parses major[.minor[.micro[.qualifier]]]; an empty text gives the undefined version. Throws
  /// std::invalid_argument for a text that is not a version or a qualifier with characters other
  /// than ASCII letters, digits, '_' and '-' (the four-part constructor checks the same).
  BundleVersion(const std::string& version);
  BundleVersion(const BundleVersion& version);

  /// As the constructor, after trimming blanks; a text of blanks or nothing gives EmptyVersion().
  static BundleVersion ParseVersion(const std::string& version);

  bool IsUndefined() const;
  /// The accessors throw std::logic_error on the undefined version; ToString() gives "undefined".
  unsigned int GetMajor() const;
  unsigned int GetMinor() const;
  unsigned int GetMicro() const;
  std::string GetQualifier() const;
  std::string ToString() const;
  /// Two undefined versions are equal; an undefined version compared with a defined one throws
  /// std::logic_error, a defined one compared with an undefined one is not equal.
  bool operator==(const BundleVersion& object) const;
  /// Throws std::logic_error when either side is undefined, unless both are this object.
  int Compare(const BundleVersion& object) const;

private:
  explicit BundleVersion(bool undefined = false);
  BundleVersion& operator=(const BundleVersion& v);

  unsigned int major_{0};
  unsigned int minor_{0};
  unsigned int micro_{0};
  std::string qualifier_;
  bool undefined_{false};
};

US_Framework_EXPORT std::ostream& operator<<(std::ostream& os, const BundleVersion& v);

} // namespace cppmicroservices

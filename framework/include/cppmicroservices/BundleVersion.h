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
  /// Parses "1", "1.2", "1.2.3" or "1.2.3.qualifier"; throws std::invalid_argument otherwise.
  BundleVersion(const std::string& version);
  BundleVersion(const BundleVersion& version);

  static BundleVersion ParseVersion(const std::string& version);

  bool IsUndefined() const;
  unsigned int GetMajor() const;
  unsigned int GetMinor() const;
  unsigned int GetMicro() const;
  std::string GetQualifier() const;
  std::string ToString() const;
  bool operator==(const BundleVersion& object) const;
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

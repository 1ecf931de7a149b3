#include <cppmicroservices/BundleVersion.h>

#include <cctype>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace cppmicroservices {

namespace {

unsigned int parseNumber(const std::string& part, const std::string& version) {
  if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) {
    throw std::invalid_argument("invalid version \"" + version + "\": \"" + part + "\" is not a number");
  }
  return static_cast<unsigned int>(std::stoul(part));
}

} // namespace

BundleVersion::BundleVersion(bool undefined) : undefined_(undefined) {}

BundleVersion::BundleVersion(unsigned int majorVersion, unsigned int minorVersion, unsigned int microVersion)
    : major_(majorVersion), minor_(minorVersion), micro_(microVersion) {}

BundleVersion::BundleVersion(unsigned int majorVersion, unsigned int minorVersion, unsigned int microVersion,
                             std::string qualifier)
    : major_(majorVersion), minor_(minorVersion), micro_(microVersion), qualifier_(std::move(qualifier)) {}

BundleVersion::BundleVersion(const std::string& version) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 3) {
    const auto dot = version.find('.', start);
    parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) {
      start = std::string::npos;
      break;
    }
    start = dot + 1;
  }
  major_ = parseNumber(parts[0], version);
  if (parts.size() > 1) {
    minor_ = parseNumber(parts[1], version);
  }
  if (parts.size() > 2) {
    micro_ = parseNumber(parts[2], version);
  }
  if (start != std::string::npos) {
    qualifier_ = version.substr(start);
    for (const char c : qualifier_) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
        throw std::invalid_argument("invalid version \"" + version + "\": bad qualifier");
      }
    }
  }
}

BundleVersion::BundleVersion(const BundleVersion& version) = default;
BundleVersion& BundleVersion::operator=(const BundleVersion& v) = default;

BundleVersion BundleVersion::EmptyVersion() {
  return BundleVersion(false);
}
BundleVersion BundleVersion::UndefinedVersion() {
  return BundleVersion(true);
}
BundleVersion BundleVersion::ParseVersion(const std::string& version) {
  return version.empty() ? EmptyVersion() : BundleVersion(version);
}

bool BundleVersion::IsUndefined() const {
  return undefined_;
}
unsigned int BundleVersion::GetMajor() const {
  return major_;
}
unsigned int BundleVersion::GetMinor() const {
  return minor_;
}
unsigned int BundleVersion::GetMicro() const {
  return micro_;
}
std::string BundleVersion::GetQualifier() const {
  return qualifier_;
}

std::string BundleVersion::ToString() const {
  if (undefined_) {
    return "undefined";
  }
  std::string text = std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(micro_);
  return qualifier_.empty() ? text : text + "." + qualifier_;
}

bool BundleVersion::operator==(const BundleVersion& object) const {
  return Compare(object) == 0;
}

int BundleVersion::Compare(const BundleVersion& object) const {
  const auto mine = std::tie(undefined_, major_, minor_, micro_, qualifier_);
  const auto theirs =
      std::tie(object.undefined_, object.major_, object.minor_, object.micro_, object.qualifier_);
  return mine < theirs ? -1 : (theirs < mine ? 1 : 0);
}

std::ostream& operator<<(std::ostream& os, const BundleVersion& v) {
  return os << v.ToString();
}

} // namespace cppmicroservices

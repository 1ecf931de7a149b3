#include <cppmicroservices/BundleVersion.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace cppmicroservices {

namespace {

const char* const undefinedText = "Version undefined";

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isQualifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void validateQualifier(const std::string& qualifier) {
  for (const char c : qualifier) {
    if (!isQualifierChar(c)) {
      throw std::invalid_argument("invalid qualifier: " + qualifier);
    }
  }
}

// Splits at dots; a text ending in a dot has no empty last part ("1.2." is "1", "2").
std::vector<std::string> splitAtDots(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto dot = text.find('.', start);
    if (dot == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// Reads a number the way stream extraction into an unsigned int does: leading white space and a
// sign are allowed, reading stops at the first non-digit, a negative number wraps around. Without
// digits the value is 0, on overflow the largest value; both report failure.
bool readNumber(const std::string& part, unsigned int& value) {
  constexpr unsigned long long largest = std::numeric_limits<unsigned int>::max();
  std::string::size_type i = 0;
  while (i < part.size() && isSpace(part[i])) {
    ++i;
  }
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
    negative = part[i] == '-';
    ++i;
  }
  const auto firstDigit = i;
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned>(part[i] - '0');
    if (magnitude > largest) {
      overflow = true;
      magnitude = largest + 1;
    }
  }
  if (i == firstDigit) {
    value = 0;
    return false;
  }
  if (overflow) {
    value = static_cast<unsigned int>(largest);
    return false;
  }
  const auto number = static_cast<unsigned int>(magnitude);
  value = negative ? 0u - number : number;
  return true;
}

} // namespace

BundleVersion::BundleVersion(bool undefined) : undefined_(undefined) {}

BundleVersion::BundleVersion(unsigned int majorVersion, unsigned int minorVersion, unsigned int microVersion)
    : major_(majorVersion), minor_(minorVersion), micro_(microVersion) {}

BundleVersion::BundleVersion(unsigned int majorVersion, unsigned int minorVersion, unsigned int microVersion,
                             std::string qualifier)
    : major_(majorVersion), minor_(minorVersion), micro_(microVersion), qualifier_(std::move(qualifier)) {
  validateQualifier(qualifier_);
}

// Only the last number read decides whether the text is a version: "a.2" is 0.2.0 but "1.a" is
// refused, as the reference framework has it.
BundleVersion::BundleVersion(const std::string& version) : undefined_(version.empty()) {
  const auto parts = splitAtDots(version);
  if (parts.empty()) {
    return;
  }
  bool valid = readNumber(parts[0], major_);
  if (parts.size() > 1) {
    valid = readNumber(parts[1], minor_);
  }
  if (parts.size() > 2) {
    valid = readNumber(parts[2], micro_);
  }
  if (parts.size() > 3) {
    qualifier_ = parts[3];
  }
  if (!valid || parts.size() > 4) {
    throw std::invalid_argument("invalid format");
  }
  validateQualifier(qualifier_);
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
  const auto first = version.find_first_not_of(' ');
  if (first == std::string::npos) {
    return EmptyVersion();
  }
  return BundleVersion(version.substr(first, version.find_last_not_of(' ') - first + 1));
}

bool BundleVersion::IsUndefined() const {
  return undefined_;
}

unsigned int BundleVersion::GetMajor() const {
  if (undefined_) {
    throw std::logic_error(undefinedText);
  }
  return major_;
}

unsigned int BundleVersion::GetMinor() const {
  if (undefined_) {
    throw std::logic_error(undefinedText);
  }
  return minor_;
}

unsigned int BundleVersion::GetMicro() const {
  if (undefined_) {
    throw std::logic_error(undefinedText);
  }
  return micro_;
}

std::string BundleVersion::GetQualifier() const {
  if (undefined_) {
    throw std::logic_error(undefinedText);
  }
  return qualifier_;
}

std::string BundleVersion::ToString() const {
  if (undefined_) {
    return "undefined";
  }
  std::string text = std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(micro_);
  return qualifier_.empty() ? text : text + "." + qualifier_;
}

// Two undefined versions are equal; asking an undefined version about a defined one is an error,
// the other way round the answer is false.
bool BundleVersion::operator==(const BundleVersion& object) const {
  if (undefined_ && object.undefined_) {
    return true;
  }
  if (undefined_) {
    throw std::logic_error(undefinedText);
  }
  if (object.undefined_) {
    return false;
  }
  return major_ == object.major_ && minor_ == object.minor_ && micro_ == object.micro_ &&
         qualifier_ == object.qualifier_;
}

// Numbers give -1 or 1; qualifiers give std::string::compare's result.
int BundleVersion::Compare(const BundleVersion& object) const {
  if (&object == this) {
    return 0;
  }
  if (undefined_ || object.undefined_) {
    throw std::logic_error("Cannot compare undefined version");
  }
  for (const auto& [mine, theirs] : {std::pair(major_, object.major_), std::pair(minor_, object.minor_),
                                     std::pair(micro_, object.micro_)}) {
    if (mine != theirs) {
      return mine < theirs ? -1 : 1;
    }
  }
  return qualifier_.compare(object.qualifier_);
}

std::ostream& operator<<(std::ostream& os, const BundleVersion& v) {
  return os << v.ToString();
}

} // namespace cppmicroservices

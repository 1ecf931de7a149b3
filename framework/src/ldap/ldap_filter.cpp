#include "ldap/ldap_filter.h"

#include "util/case_folding.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <list>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace cppmicroservices::detail {

namespace {

bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Lower case with white space removed, the form that "~=" compares.
std::string approximateForm(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (!isSpace(c)) {
      result.push_back(foldCase(c));
    }
  }
  return result;
}

// A filter value read as a number the way a stream extraction would: leading white space and one
// sign skipped, then the longest numeric prefix; anything after it is ignored.
struct Number {
  bool negative = false;
  std::optional<unsigned long long> magnitude;
  std::optional<double> real;
  std::optional<float> single;

  static Number parse(std::string_view text) {
    Number number;
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
      ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      number.negative = text[i] == '-';
      ++i;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.')) {
      return number;
    }
    unsigned long long magnitude = 0;
    if (const auto result = std::from_chars(first, last, magnitude); result.ec == std::errc()) {
      number.magnitude = magnitude;
    }
    double real = 0;
    if (const auto result = std::from_chars(first, last, real);
        result.ec == std::errc() && std::isfinite(real)) {
      number.real = number.negative ? -real : real;
    }
    float single = 0;
    if (const auto result = std::from_chars(first, last, single);
        result.ec == std::errc() && std::isfinite(single)) {
      number.single = number.negative ? -single : single;
    }
    return number;
  }

  // The value as T, or nothing when it has no integer prefix or does not fit. A negative value
  // read into an unsigned type wraps around, as stream extraction does.
  template <class T> std::optional<T> as() const {
    if constexpr (std::is_floating_point_v<T>) {
      if constexpr (std::is_same_v<T, float>) {
        return single;
      } else {
        return real;
      }
    } else {
      if (!magnitude) {
        return std::nullopt;
      }
      if constexpr (std::is_signed_v<T>) {
        constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<T>::max());
        if (*magnitude > max + (negative ? 1 : 0)) {
          return std::nullopt;
        }
        if (negative) {
          return *magnitude == max + 1 ? std::numeric_limits<T>::min()
                                       : static_cast<T>(-static_cast<T>(*magnitude));
        }
        return static_cast<T>(*magnitude);
      } else {
        if (*magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
          return std::nullopt;
        }
        const auto value = static_cast<T>(*magnitude);
        return negative ? static_cast<T>(T(0) - value) : value;
      }
    }
  }
};

// Glob match of text against pieces that were separated by unescaped '*' in the filter.
bool matchesPieces(std::string_view text, const std::vector<std::string>& pieces) {
  const std::string& head = pieces.front();
  const std::string& tail = pieces.back();
  if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  std::size_t position = head.size();
  const std::size_t end = text.size() - tail.size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const auto found = text.substr(0, end).find(pieces[i], position);
    if (found == std::string_view::npos) {
      return false;
    }
    position = found + pieces[i].size();
  }
  return true;
}

} // namespace

struct LdapFilter::Node {
  enum class Kind {
    conjunction,
    disjunction,
    negation,
    equal,
    approximate,
    greaterEqual,
    lessEqual,
    present
  };

  Kind kind = Kind::equal;
  std::vector<Node> children;
  std::string attribute;
  // Unescaped value, '*' kept as a character; pieces holds it split at unescaped '*' when there was one.
  std::string value;
  std::vector<std::string> pieces;
  std::string approximate;
  Number number;

  template <class Lookup> bool match(const Lookup& lookup) const;
  bool matchValue(const Any& property) const;
  bool matchText(std::string_view text) const;
  bool matchBool(bool property) const;
  template <class Sequence> bool matchSome(const Sequence& elements) const;
  template <class T> bool matchNumber(T property) const;
  void appendCanonical(std::string& out) const;
};

namespace {

class Parser {
public:
  explicit Parser(const std::string& text) : text_(text) {}

  LdapFilter::Node parseWhole() {
    skipSpaces();
    if (atEnd()) {
      fail("the filter is empty");
    }
    LdapFilter::Node root = parseFilter(0);
    skipSpaces();
    if (!atEnd()) {
      fail("unexpected text after the filter");
    }
    return root;
  }

private:
  using Node = LdapFilter::Node;

  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument("Invalid filter '" + text_ + "': " + what + " at position " +
                                std::to_string(pos_));
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Only plain spaces separate the parts of a filter.
  void skipSpaces() {
    while (!atEnd() && peek() == ' ') {
      ++pos_;
    }
  }

  void expectClosing() {
    skipSpaces();
    if (atEnd() || peek() != ')') {
      fail("missing ')'");
    }
    ++pos_;
  }

  Node parseFilter(std::size_t depth) {
    skipSpaces();
    if (atEnd() || peek() != '(') {
      fail("missing '('");
    }
    ++pos_;
    skipSpaces();
    if (atEnd()) {
      fail("missing ')'");
    }
    const char c = peek();
    if (c == '&' || c == '|' || c == '!') {
      if (depth + 1 > LdapFilter::kMaxDepth) {
        fail("nesting deeper than " + std::to_string(LdapFilter::kMaxDepth) + " levels");
      }
      ++pos_;
      Node node;
      node.kind = c == '&'   ? Node::Kind::conjunction
                  : c == '|' ? Node::Kind::disjunction
                             : Node::Kind::negation;
      skipSpaces();
      if (atEnd() || peek() != '(') {
        fail(std::string("missing '(' after '") + c + "'");
      }
      node.children.push_back(parseFilter(depth + 1));
      if (node.kind != Node::Kind::negation) {
        for (skipSpaces(); !atEnd() && peek() == '('; skipSpaces()) {
          node.children.push_back(parseFilter(depth + 1));
        }
      }
      expectClosing();
      return node;
    }
    Node node = parseComparison();
    expectClosing();
    return node;
  }

  Node parseComparison() {
    const std::size_t start = pos_;
    while (!atEnd() && std::string_view("=<>~()").find(peek()) == std::string_view::npos) {
      ++pos_;
    }
    std::size_t end = pos_;
    while (end > start && text_[end - 1] == ' ') {
      --end;
    }
    if (end == start) {
      pos_ = start;
      fail("missing attribute name");
    }
    Node node;
    node.attribute = text_.substr(start, end - start);
    if (atEnd() || peek() == '(' || peek() == ')') {
      fail("missing operator");
    }
    const char op = peek();
    ++pos_;
    if (op != '=') {
      if (atEnd() || peek() != '=') {
        --pos_;
        fail(std::string("unknown operator '") + op + "'");
      }
      ++pos_;
    }
    node.kind = op == '='   ? Node::Kind::equal
                : op == '~' ? Node::Kind::approximate
                : op == '>' ? Node::Kind::greaterEqual
                            : Node::Kind::lessEqual;
    parseValue(node);
    return node;
  }

  // The value runs to the first unescaped ')' outside a pair of unescaped parentheses.
  void parseValue(Node& node) {
    std::vector<std::string> pieces(1);
    bool wildcard = false;
    std::size_t open = 0;
    while (true) {
      if (atEnd()) {
        fail("missing ')'");
      }
      const char c = peek();
      if (c == ')' && open == 0) {
        break;
      }
      ++pos_;
      if (c == '\\') {
        if (atEnd()) {
          fail("missing ')'");
        }
        node.value.push_back(peek());
        pieces.back().push_back(peek());
        ++pos_;
        continue;
      }
      if (c == '(') {
        ++open;
      } else if (c == ')') {
        --open;
      }
      node.value.push_back(c);
      if (c == '*') {
        wildcard = true;
        pieces.emplace_back();
      } else {
        pieces.back().push_back(c);
      }
    }
    if (node.kind == Node::Kind::equal && wildcard) {
      if (pieces.size() == 2 && pieces[0].empty() && pieces[1].empty()) {
        node.kind = Node::Kind::present;
      } else {
        node.pieces = std::move(pieces);
      }
    }
    if (node.kind == Node::Kind::approximate) {
      node.approximate = approximateForm(node.value);
    }
    node.number = Number::parse(node.value);
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

} // namespace

bool LdapFilter::Node::matchText(std::string_view text) const {
  switch (kind) {
  case Kind::equal:
    return pieces.empty() ? text == value : matchesPieces(text, pieces);
  case Kind::approximate:
    return approximateForm(text) == approximate;
  case Kind::greaterEqual:
    return text >= std::string_view(value);
  case Kind::lessEqual:
    return text <= std::string_view(value);
  default:
    return false;
  }
}

bool LdapFilter::Node::matchBool(bool property) const {
  if (kind != Kind::equal && kind != Kind::approximate) {
    return false;
  }
  if (value.empty()) {
    return true;
  }
  return equalsIgnoreCase(value, property ? "true" : "false");
}

template <class T> bool LdapFilter::Node::matchNumber(T property) const {
  const std::optional<T> operand = number.as<T>();
  if (!operand) {
    return false;
  }
  switch (kind) {
  case Kind::equal:
  case Kind::approximate:
    return property == *operand;
  case Kind::greaterEqual:
    return property >= *operand;
  case Kind::lessEqual:
    return property <= *operand;
  default:
    return false;
  }
}

template <class Sequence> bool LdapFilter::Node::matchSome(const Sequence& elements) const {
  for (const auto& element : elements) {
    if constexpr (std::is_same_v<typename Sequence::value_type, Any>) {
      if (matchValue(element)) {
        return true;
      }
    } else if (matchText(element)) {
      return true;
    }
  }
  return false;
}

bool LdapFilter::Node::matchValue(const Any& property) const {
  const std::type_info& type = property.Type();
  if (type == typeid(std::string)) {
    return matchText(*any_cast<std::string>(&property));
  }
  if (type == typeid(bool)) {
    return matchBool(*any_cast<bool>(&property));
  }
  if (type == typeid(int)) {
    return matchNumber(*any_cast<int>(&property));
  }
  if (type == typeid(long)) {
    return matchNumber(*any_cast<long>(&property));
  }
  if (type == typeid(long long)) {
    return matchNumber(*any_cast<long long>(&property));
  }
  if (type == typeid(unsigned int)) {
    return matchNumber(*any_cast<unsigned int>(&property));
  }
  if (type == typeid(unsigned long)) {
    return matchNumber(*any_cast<unsigned long>(&property));
  }
  if (type == typeid(unsigned long long)) {
    return matchNumber(*any_cast<unsigned long long>(&property));
  }
  if (type == typeid(short)) {
    return matchNumber(*any_cast<short>(&property));
  }
  if (type == typeid(unsigned short)) {
    return matchNumber(*any_cast<unsigned short>(&property));
  }
  if (type == typeid(unsigned char)) {
    return matchNumber(*any_cast<unsigned char>(&property));
  }
  if (type == typeid(double)) {
    return matchNumber(*any_cast<double>(&property));
  }
  if (type == typeid(float)) {
    return matchNumber(*any_cast<float>(&property));
  }
  if (type == typeid(char)) {
    const char c = *any_cast<char>(&property);
    return matchText(std::string_view(&c, 1));
  }
  if (type == typeid(const char*)) {
    const char* text = *any_cast<const char*>(&property);
    return text && matchText(text);
  }
  if (type == typeid(std::vector<std::string>)) {
    return matchSome(*any_cast<std::vector<std::string>>(&property));
  }
  if (type == typeid(std::vector<Any>)) {
    return matchSome(*any_cast<std::vector<Any>>(&property));
  }
  if (type == typeid(std::list<std::string>)) {
    return matchSome(*any_cast<std::list<std::string>>(&property));
  }
  if (type == typeid(std::list<Any>)) {
    return matchSome(*any_cast<std::list<Any>>(&property));
  }
  return false;
}

template <class Lookup> bool LdapFilter::Node::match(const Lookup& lookup) const {
  switch (kind) {
  case Kind::conjunction:
    for (const Node& child : children) {
      if (!child.match(lookup)) {
        return false;
      }
    }
    return true;
  case Kind::disjunction:
    for (const Node& child : children) {
      if (child.match(lookup)) {
        return true;
      }
    }
    return false;
  case Kind::negation:
    return !children.front().match(lookup);
  default:
    break;
  }
  const Any* property = lookup(attribute);
  if (!property || property->Empty()) {
    return false;
  }
  return kind == Kind::present || matchValue(*property);
}

LdapFilter::LdapFilter(std::string text, std::shared_ptr<const Node> root)
    : text_(std::move(text)), root_(std::move(root)) {}

LdapFilter LdapFilter::parse(const std::string& text) {
  Parser parser(text);
  auto root = std::make_shared<const Node>(parser.parseWhole());
  return LdapFilter(text, std::move(root));
}

bool LdapFilter::match(const ServiceProperties& properties) const {
  return root_->match([&properties](const std::string& attribute) -> const Any* {
    const auto found = findIgnoreCase(properties, attribute);
    return found != properties.end() ? &found->second : nullptr;
  });
}

bool LdapFilter::match(const AnyMap& properties) const {
  return root_->match([&properties](const std::string& attribute) -> const Any* {
    // A map with case-insensitive keys finds every spelling by itself.
    const auto found = properties.GetType() == AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS
                           ? properties.find(attribute)
                           : findIgnoreCase(properties, attribute);
    return found != properties.end() ? &found->second : nullptr;
  });
}

bool LdapFilter::matchCase(const AnyMap& properties) const {
  return root_->match([&properties](const std::string& attribute) -> const Any* {
    for (const auto& entry : properties) {
      if (entry.first == attribute) {
        return &entry.second;
      }
    }
    return nullptr;
  });
}

namespace {

void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '*' || c == '\\') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
}

} // namespace

void LdapFilter::Node::appendCanonical(std::string& out) const {
  out.push_back('(');
  switch (kind) {
  case Kind::conjunction:
  case Kind::disjunction:
  case Kind::negation:
    out.push_back(kind == Kind::conjunction ? '&' : kind == Kind::disjunction ? '|' : '!');
    for (const Node& child : children) {
      child.appendCanonical(out);
    }
    break;
  default:
    out += attribute;
    out += kind == Kind::approximate    ? "~="
           : kind == Kind::greaterEqual ? ">="
           : kind == Kind::lessEqual    ? "<="
                                        : "=";
    if (kind == Kind::present) {
      out.push_back('*');
    } else if (pieces.empty()) {
      appendEscaped(out, value);
    } else {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0) {
          out.push_back('*');
        }
        appendEscaped(out, pieces[i]);
      }
    }
    break;
  }
  out.push_back(')');
}

std::string LdapFilter::canonicalText() const {
  std::string out;
  root_->appendCanonical(out);
  return out;
}

std::optional<long> LdapFilter::serviceIdEquality() const {
  if ((root_->kind != Node::Kind::equal && root_->kind != Node::Kind::approximate) ||
      !equalsIgnoreCase(root_->attribute, "service.id")) {
    return std::nullopt;
  }
  return root_->number.as<long>();
}

} // namespace cppmicroservices::detail

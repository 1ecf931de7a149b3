/*
 * Turns JSON text into a nested AnyMap in a single pass. The nlohmann SAX parser calls
 * ManifestBuilder for each token; open arrays and objects sit on a stack of frames, and a finished
 * one is added to the frame below it. A handler that returns false stops the parse, with the
 * reason kept in error_. The outcome is read through takeResult once parsing has ended.
 */
#include "manifest/manifest_parser.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cppmicroservices::detail {

namespace {

// Builds the headers straight from parse events, so no intermediate document exists and the
// nesting depth is checked before anything deeper is built.
class ManifestBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
  bool null() override { return true; }
  bool boolean(bool value) override { return add(Any(value)); }

  // The parser reports negative integers here and the others through number_unsigned, so each
  // handler checks the range of its own type.
  bool number_integer(number_integer_t value) override {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
      return keepGoing();
    }
    return add(Any(static_cast<int>(value)));
  }

  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<int>::max())) {
      return keepGoing();
    }
    return add(Any(static_cast<int>(value)));
  }

  bool number_float(number_float_t value, const string_t&) override { return add(Any(value)); }
  bool string(string_t& value) override { return add(Any(std::move(value))); }
  // JSON text has no binary values; the override exists because json_sax declares it pure virtual.
  bool binary(binary_t&) override { return keepGoing(); }

  bool start_object(std::size_t) override {
    if (!enter(true)) {
      return false;
    }
    frames_.push_back(Frame{true, AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS), {}, {}});
    return true;
  }

  bool key(string_t& value) override {
    // Kept in the frame until its value is complete. A nested object has a frame and key of its
    // own, so this one survives until leave adds the result.
    frames_.back().key = std::move(value);
    return true;
  }

  bool end_object() override { return leave(); }

  bool start_array(std::size_t) override {
    if (!enter(false)) {
      return false;
    }
    frames_.push_back(Frame{false, AnyMap(AnyMap::UNORDERED_MAP_CASEINSENSITIVE_KEYS), {}, {}});
    return true;
  }

  bool end_array() override { return leave(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = std::string("the manifest is not valid JSON: ") + ex.what();
    return false;
  }

  AnyMap takeResult() {
    // The error is tested first because text after a complete top-level object is reported when
    // result_ is already set.
    if (error_) {
      throw std::runtime_error(*error_);
    }
    if (!result_) {
      throw std::runtime_error("the manifest's top level is not a JSON object");
    }
    // Moves the result out, so call this once.
    return std::move(*result_);
  }

private:
  // One array or object still being read; object tells whether map and key or array is in use.
  struct Frame {
    bool object;
    AnyMap map;
    std::vector<Any> array;
    std::string key;
  };

  // A value the manifest leaves out (null, an integer too large for int); at top level it still
  // means the top level is no object.
  bool keepGoing() { return !frames_.empty() || fail("the manifest's top level is not a JSON object"); }

  bool fail(std::string message) {
    if (!error_) {
      error_ = std::move(message);
    }
    return false;
  }

  bool enter(bool object) {
    if (frames_.empty() && !object) {
      return fail("the manifest's top level is not a JSON object");
    }
    // Tested before the push, so 256 open levels are accepted and the next one is refused.
    if (frames_.size() >= kMaxManifestDepth) {
      return fail("the manifest nests arrays and objects deeper than " + std::to_string(kMaxManifestDepth) +
                  " levels");
    }
    return true;
  }

  bool add(Any value) {
    if (frames_.empty()) {
      return fail("the manifest's top level is not a JSON object");
    }
    Frame& top = frames_.back();
    if (top.object) {
      // A repeated key, in whatever case, replaces the earlier value; a repeated key with null
      // leaves the earlier value standing.
      top.map[top.key] = std::move(value);
    } else {
      top.array.push_back(std::move(value));
    }
    return true;
  }

  bool leave() {
    // The frame is taken off before add runs, so that add sees the parent as the top. The last
    // frame is an object, since enter refuses a top-level array.
    Frame finished = std::move(frames_.back());
    frames_.pop_back();
    if (frames_.empty()) {
      result_ = std::move(finished.map);
      return true;
    }
    return finished.object ? add(Any(std::move(finished.map))) : add(Any(std::move(finished.array)));
  }

  std::vector<Frame> frames_;
  std::optional<AnyMap> result_;
  std::optional<std::string> error_;
};

} // namespace

AnyMap parseManifest(const std::string& json) {
  ManifestBuilder builder;
  // The returned bool can be ignored: a failed parse leaves a message in the builder, and
  // takeResult throws it.
  nlohmann::json::sax_parse(json, &builder);
  return builder.takeResult();
}

} // namespace cppmicroservices::detail

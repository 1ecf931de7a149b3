#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace example_host::shell {

/// The exit status of a command: done, failed (what was asked does not hold), or not understood.
enum Status : int { done = 0, failed = 1, misused = 2 };

/// Rows of text under headers, written with each column as wide as its widest cell.
struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

/// What a command answers: for a person, `table` then `text`; for a script, its JSON document with
/// `data`'s members beside "command", "ok" and "reason".
struct Reply {
  Status status = done;
  std::string reason;
  Table table;
  std::string text;
  nlohmann::json data = nlohmann::json::object();
};

Reply failure(Status status, std::string reason);

/// How the text is written: colour only at a terminal that has it and without NO_COLOR.
struct TextStyle {
  bool colour = false;
};
TextStyle textStyleFor(int descriptor);

/// The reply for a person: the table and the text on `out`, the reason of a failure on `err`.
void writeText(std::ostream& out, std::ostream& err, const Reply& reply, TextStyle style);

/// The reply as one compact JSON document on a line of its own, valid against shell-reply.schema.json.
void writeJson(std::ostream& out, const std::string& command, const std::vector<std::string>& arguments,
               const Reply& reply);

/// `value` as compact JSON text; text that is not UTF-8 has U+FFFD in place of each bad byte.
std::string jsonText(const nlohmann::json& value);

} // namespace example_host::shell

#include "shell/reply.h"

#include <relay/us_container/output_text.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace example_host::shell {

namespace {

const char* const bold = "\033[1m";
const char* const red = "\033[31m";
const char* const reset = "\033[0m";

// Columns count characters, not bytes: UTF-8 continuation bytes take no column.
std::size_t columns(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

void writeRow(std::ostream& out, const std::vector<std::string>& cells,
              const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t index = 0; index < cells.size(); ++index) {
    const std::string cell = relay::us_container::printableText(cells[index]);
    line += cell;
    if (index + 1 < cells.size()) {
      line += std::string(widths[index] - std::min(widths[index], columns(cell)) + 2, ' ');
    }
  }
  out << line << "\n";
}

} // namespace

Reply failure(Status status, std::string reason) {
  Reply reply;
  reply.status = status;
  reply.reason = std::move(reason);
  return reply;
}

TextStyle textStyleFor(int descriptor) {
  const char* const noColor = std::getenv("NO_COLOR");
  const char* const term = std::getenv("TERM");
  TextStyle style;
  style.colour = ::isatty(descriptor) == 1 && (noColor == nullptr || *noColor == '\0') && term != nullptr &&
                 std::strcmp(term, "dumb") != 0;
  return style;
}

void writeText(std::ostream& out, std::ostream& err, const Reply& reply, TextStyle style) {
  const Table& table = reply.table;
  if (!table.headers.empty()) {
    std::vector<std::size_t> widths(table.headers.size(), 0);
    const auto widen = [&](const std::vector<std::string>& cells) {
      for (std::size_t index = 0; index < cells.size() && index < widths.size(); ++index) {
        widths[index] = std::max(widths[index], columns(relay::us_container::printableText(cells[index])));
      }
    };
    widen(table.headers);
    for (const auto& row : table.rows) {
      widen(row);
    }
    out << (style.colour ? bold : "");
    writeRow(out, table.headers, widths);
    out << (style.colour ? reset : "");
    for (const auto& row : table.rows) {
      writeRow(out, row, widths);
    }
  }
  out << reply.text;
  out.flush();
  if (reply.status != done) {
    err << (style.colour ? red : "") << "error: " << relay::us_container::printableText(reply.reason)
        << (style.colour ? reset : "") << "\n";
    err.flush();
  }
}

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeJson(std::ostream& out, const std::string& command, const std::vector<std::string>& arguments,
               const Reply& reply) {
  nlohmann::json document = reply.data;
  document["command"] = command;
  document["arguments"] = arguments;
  document["ok"] = reply.status == done;
  document["status"] = static_cast<int>(reply.status);
  if (reply.status != done) {
    document["reason"] = reply.reason;
  }
  out << jsonText(document) << std::endl;
}

} // namespace example_host::shell

#include "shell/words.h"

#include <relay/us_container/output_text.h>

#include <cstdio>

namespace example_host::shell {

std::string refusalOf(std::string_view line) {
  if (line.size() > maxLineBytes) {
    return "the line holds " + std::to_string(line.size()) + " bytes; at most " +
           std::to_string(maxLineBytes) + " are read";
  }
  for (std::size_t index = 0; index < line.size(); ++index) {
    const auto byte = static_cast<unsigned char>(line[index]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02x", byte);
      return std::string("the line holds the control character ") + code + " at byte " +
             std::to_string(index + 1) + "; commands are printable text";
    }
  }
  if (!relay::us_container::isUtf8(line)) {
    return "the line is not UTF-8: " + relay::us_container::printableText(line);
  }
  return {};
}

std::vector<std::vector<std::string>> commandsOf(std::string_view line) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  bool inWord = false;
  char quote = 0;
  const auto endWord = [&] {
    if (inWord) {
      commands.back().push_back(word);
    }
    word.clear();
    inWord = false;
  };
  for (std::size_t index = 0; index < line.size(); ++index) {
    const char next = line[index];
    if (quote == '\'') {
      if (next == '\'') {
        quote = 0;
      } else {
        word += next;
      }
    } else if (next == '\\' && quote != '\'') {
      if (index + 1 == line.size()) {
        throw WordError("a backslash ends the line; it keeps the character after it");
      }
      word += line[++index];
      inWord = true;
    } else if (quote == '"') {
      if (next == '"') {
        quote = 0;
      } else {
        word += next;
      }
    } else if (next == '\'' || next == '"') {
      quote = next;
      inWord = true;
    } else if (next == ' ' || next == '\t') {
      endWord();
    } else if (next == ';') {
      endWord();
      commands.emplace_back();
    } else {
      word += next;
      inWord = true;
    }
  }
  if (quote != 0) {
    throw WordError(std::string("the quote ") + quote + " is not closed");
  }
  endWord();
  std::vector<std::vector<std::string>> found;
  for (auto& command : commands) {
    if (!command.empty()) {
      found.push_back(std::move(command));
    }
  }
  return found;
}

} // namespace example_host::shell

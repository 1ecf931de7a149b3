#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace example_host::shell {

/// The longest line the shell reads; a longer one is refused whole.
constexpr std::size_t maxLineBytes = 4096;

/// Why `line` is refused before it is split, or an empty text: it is longer than maxLineBytes, it
/// holds a control character (a tab is a space), or it is not UTF-8.
std::string refusalOf(std::string_view line);

/// A line that cannot be split: an unclosed quote, or a backslash at its end.
class WordError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The commands of a line, each as its words: commands end at ';' and words at spaces, outside
/// quotes; '…' keeps everything as written, "…" and a backslash outside quotes keep the next
/// character. Empty commands are left out. Throws WordError.
std::vector<std::vector<std::string>> commandsOf(std::string_view line);

} // namespace example_host::shell

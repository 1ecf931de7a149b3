#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace example_host::shell {

struct ReadLine {
  enum class Kind { line, interrupted, end };
  Kind kind = Kind::end;
  /// The line without its break, cut after maxLineBytes + 1 bytes.
  std::string text;
  /// The length of the whole line.
  std::size_t length = 0;
};

/// Where the shell's lines come from.
class LineReader {
public:
  virtual ~LineReader() = default;
  /// The next line; interrupted when SIGINT or SIGTERM came while waiting for it.
  virtual ReadLine read() = 0;

protected:
  LineReader() = default;
  LineReader(const LineReader&) = default;
  LineReader& operator=(const LineReader&) = default;
};

/// The lines of a descriptor as they come, without a prompt. A line longer than maxLineBytes is
/// read to its end and handed over cut, with its length.
std::unique_ptr<LineReader> plainReader(int descriptor);

/// The words a Tab may complete the word under way with, given the line before that word.
using Completer = std::function<std::vector<std::string>(const std::string& before)>;

/// At a terminal: a prompt, line editing, history kept in `historyFile` (none when empty) and
/// completion; the plain reader with the prompt written when built without libedit.
std::unique_ptr<LineReader> terminalReader(const std::string& prompt, const std::string& historyFile,
                                           Completer completer);

/// $XDG_STATE_HOME/relay-host/history, or ~/.local/state/relay-host/history; its folder is made
/// (readable by its owner only) when missing. Empty when neither variable is set.
std::string historyFile();

} // namespace example_host::shell

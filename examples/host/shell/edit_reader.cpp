#include "shell/line_reader.h"
#include "shell/words.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#ifdef RELAY_SHELL_LIBEDIT
#include <editline/readline.h>
#endif

namespace example_host::shell {

namespace {

#ifdef RELAY_SHELL_LIBEDIT

constexpr int historyLength = 1000;

// The readline interface calls back without a context: the reader that reads now.
Completer* activeCompleter = nullptr;
std::vector<std::string> pending;

char* nextMatch(const char* word, int state) {
  static std::size_t next = 0;
  if (state == 0) {
    next = 0;
    pending.clear();
    if (activeCompleter != nullptr) {
      const std::string before(rl_line_buffer, static_cast<std::size_t>(rl_point) - std::strlen(word));
      for (auto& candidate : (*activeCompleter)(before)) {
        if (candidate.compare(0, std::strlen(word), word) == 0) {
          pending.push_back(std::move(candidate));
        }
      }
    }
  }
  return next < pending.size() ? ::strdup(pending[next++].c_str()) : nullptr;
}

char** completions(const char* word, int, int) {
  return rl_completion_matches(word, &nextMatch);
}

class EditReader final : public LineReader {
public:
  EditReader(std::string prompt, std::string history, Completer completer)
      : m_prompt(std::move(prompt)), m_history(std::move(history)), m_completer(std::move(completer)) {
    // The shell's own handlers see SIGINT and SIGTERM; the library leaves them alone.
    rl_catch_signals = 0;
    rl_readline_name = "relay-host";
    rl_attempted_completion_function = &completions;
    using_history();
    stifle_history(historyLength);
    if (!m_history.empty()) {
      read_history(m_history.c_str());
    }
    activeCompleter = &m_completer;
  }

  ~EditReader() override {
    activeCompleter = nullptr;
    if (!m_history.empty()) {
      write_history(m_history.c_str());
    }
  }

  EditReader(const EditReader&) = delete;
  EditReader& operator=(const EditReader&) = delete;

  ReadLine read() override {
    errno = 0;
    const std::unique_ptr<char, decltype(&std::free)> typed(readline(m_prompt.c_str()), &std::free);
    if (!typed) {
      if (errno == EINTR) {
        std::cout << std::endl;
        return {ReadLine::Kind::interrupted, {}, 0};
      }
      return {};
    }
    ReadLine line{ReadLine::Kind::line, typed.get(), std::strlen(typed.get())};
    if (line.length > maxLineBytes) {
      line.text.resize(maxLineBytes + 1);
    } else if (line.length > 0) {
      add_history(typed.get());
    }
    return line;
  }

private:
  std::string m_prompt;
  std::string m_history;
  Completer m_completer;
};

#else

class PromptedReader final : public LineReader {
public:
  explicit PromptedReader(std::string prompt)
      : m_prompt(std::move(prompt)), m_plain(plainReader(STDIN_FILENO)) {}

  ReadLine read() override {
    std::cout << m_prompt << std::flush;
    return m_plain->read();
  }

private:
  std::string m_prompt;
  std::unique_ptr<LineReader> m_plain;
};

#endif

} // namespace

std::unique_ptr<LineReader> terminalReader(const std::string& prompt, const std::string& historyFile,
                                           Completer completer) {
#ifdef RELAY_SHELL_LIBEDIT
  return std::make_unique<EditReader>(prompt, historyFile, std::move(completer));
#else
  static_cast<void>(historyFile);
  static_cast<void>(completer);
  return std::make_unique<PromptedReader>(prompt);
#endif
}

} // namespace example_host::shell

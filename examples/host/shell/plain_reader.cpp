#include "shell/line_reader.h"
#include "shell/words.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace example_host::shell {

namespace {

class PlainReader final : public LineReader {
public:
  explicit PlainReader(int descriptor) : m_descriptor(descriptor) {}

  ReadLine read() override {
    ReadLine line;
    line.kind = ReadLine::Kind::line;
    for (;;) {
      while (m_next < m_buffer.size()) {
        const char next = m_buffer[m_next++];
        if (next == '\n') {
          return line;
        }
        if (line.text.size() <= maxLineBytes) {
          line.text += next;
        }
        ++line.length;
      }
      m_buffer.clear();
      m_next = 0;
      char chunk[4096];
      const ssize_t got = ::read(m_descriptor, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) {
        return {ReadLine::Kind::interrupted, {}, 0};
      }
      if (got <= 0) {
        if (line.length > 0) {
          return line;
        }
        return {};
      }
      m_buffer.assign(chunk, static_cast<std::size_t>(got));
    }
  }

private:
  int m_descriptor;
  std::string m_buffer;
  std::size_t m_next = 0;
};

} // namespace

std::unique_ptr<LineReader> plainReader(int descriptor) {
  return std::make_unique<PlainReader>(descriptor);
}

std::string historyFile() {
  std::filesystem::path folder;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    folder = std::filesystem::path(state) / "relay-host";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folder = std::filesystem::path(home) / ".local" / "state" / "relay-host";
  } else {
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  }
  return (folder / "history").string();
}

} // namespace example_host::shell

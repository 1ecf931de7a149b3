#pragma once

#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace relay::test {

/// Sends std::cout into a buffer while alive and notes how much had been written at each flush.
class ConsoleCapture {
public:
  ConsoleCapture() : m_previous(std::cout.rdbuf(&m_buffer)) {}
  ~ConsoleCapture() { std::cout.rdbuf(m_previous); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::string text() const { return m_buffer.str(); }
  /// The length of the captured text at each flush, in flush order.
  const std::vector<std::size_t>& flushes() const { return m_buffer.flushes; }

private:
  class Buffer : public std::stringbuf {
  public:
    std::vector<std::size_t> flushes;

  protected:
    int sync() override {
      flushes.push_back(str().size());
      return std::stringbuf::sync();
    }
  };

  Buffer m_buffer;
  std::streambuf* m_previous;
};

/// The offsets just past each "\n" of `text`: where a report that flushes every line flushes.
inline std::vector<std::size_t> lineEnds(const std::string& text) {
  std::vector<std::size_t> ends;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ends.push_back(at + 1);
  }
  return ends;
}

} // namespace relay::test

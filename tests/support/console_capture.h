#pragma once

#include <cstddef>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace relay::test {

/// Points std::cout at `target` while alive and gives it its previous buffer back afterwards.
class CoutRedirect {
public:
  explicit CoutRedirect(std::streambuf* target) : m_previous(std::cout.rdbuf(target)) {}
  ~CoutRedirect() { std::cout.rdbuf(m_previous); }
  CoutRedirect(const CoutRedirect&) = delete;
  CoutRedirect& operator=(const CoutRedirect&) = delete;

private:
  std::streambuf* m_previous;
};

/// Sends std::cout into a buffer while alive and notes how much had been written at each flush.
class ConsoleCapture {
public:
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
  CoutRedirect m_redirect{&m_buffer};
};

/// Sends std::cout nowhere while alive, for runs whose console output would only fill memory.
class DiscardedConsole {
  class Discard final : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  };

  Discard m_discard;
  CoutRedirect m_redirect{&m_discard};
};

} // namespace relay::test

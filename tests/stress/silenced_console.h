#pragma once

#include <streambuf>

namespace relay::test {

/// Sends what is written to `std::cout` nowhere while it lives: the console reports would flood
/// the test's output.
class SilencedConsole {
public:
  SilencedConsole();
  ~SilencedConsole();
  SilencedConsole(const SilencedConsole&) = delete;
  SilencedConsole& operator=(const SilencedConsole&) = delete;

private:
  class NullBuffer final : public std::streambuf {
  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char*, std::streamsize count) override;
  };

  NullBuffer m_discard;
  std::streambuf* m_previous;
};

} // namespace relay::test

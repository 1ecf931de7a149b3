/*
 * Swaps the buffer behind std::cout for one that discards everything, and puts the old one back on
 * destruction.
 */
#include "silenced_console.h"

#include <iostream>

namespace relay::test {

SilencedConsole::SilencedConsole() : m_previous(std::cout.rdbuf(&m_discard)) {}

SilencedConsole::~SilencedConsole() {
  std::cout.rdbuf(m_previous);
}

SilencedConsole::NullBuffer::int_type SilencedConsole::NullBuffer::overflow(int_type c) {
  // Returning eof would report a failed write.
  return traits_type::not_eof(c);
}

std::streamsize SilencedConsole::NullBuffer::xsputn(const char*, std::streamsize count) {
  return count;
}

} // namespace relay::test

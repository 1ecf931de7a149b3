#include "shell/interrupts.h"

#include <pthread.h>

#include <csignal>
#include <system_error>

namespace example_host::shell {

namespace {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t terminatedFlag = 0;

extern "C" void noteSignal(int signal) {
  if (signal == SIGINT) {
    interrupted = 1;
  } else {
    terminatedFlag = 1;
  }
}

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

} // namespace

Interrupts::Interrupts() {
  struct sigaction action = {};
  action.sa_handler = &noteSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for a line returns, so that the flag is looked at.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  const sigset_t signals = stopSignals();
  if (const int error = pthread_sigmask(SIG_UNBLOCK, &signals, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
}

Interrupts::~Interrupts() {
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupts::takeInterrupt() noexcept {
  const bool was = interrupted != 0;
  interrupted = 0;
  return was;
}

bool Interrupts::terminated() noexcept {
  return terminatedFlag != 0;
}

} // namespace example_host::shell

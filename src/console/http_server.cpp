#include "console/http_server.h"

#include "console/http_session.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <memory>

namespace relay::us_container::console {

namespace net = boost::asio;
using Tcp = net::ip::tcp;

HttpServer::HttpServer(ConsoleState& state)
    : m_state(state), m_work(net::make_work_guard(m_io)), m_acceptor(m_io), m_retry(m_io) {
  const Tcp::endpoint endpoint(net::ip::make_address(state.options.address), state.options.port);
  m_acceptor.open(endpoint.protocol());
  m_acceptor.set_option(net::socket_base::reuse_address(true));
  m_acceptor.bind(endpoint);
  m_acceptor.listen(net::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() {
  stop();
}

unsigned short HttpServer::port() const {
  return m_acceptor.local_endpoint().port();
}

void HttpServer::start(unsigned threads) {
  accept();
  for (unsigned index = 0; index < std::max(threads, 1U); ++index) {
    m_threads.emplace_back(&HttpServer::serve, this);
  }
}

void HttpServer::stop() noexcept {
  m_io.stop();
  for (auto& thread : m_threads) {
    thread.join();
  }
  m_threads.clear();
  // The streams' subscriptions post to this server's threads; none may once it goes.
  m_state.hub.unsubscribeAll();
}

void HttpServer::accept() {
  m_acceptor.async_accept(
      net::make_strand(m_io), [this](boost::system::error_code error, Tcp::socket socket) {
        if (error == net::error::operation_aborted) {
          return;
        }
        if (error) {
          // Out of descriptors, say: try again shortly rather than spin.
          m_retry.expires_after(std::chrono::milliseconds(50));
          m_retry.async_wait([this](boost::system::error_code waited) {
            if (!waited) {
              accept();
            }
          });
          return;
        }
        // Clients without the token cannot keep one that has it out.
        if (m_state.connections.load() >= m_state.options.limits.connections && !evictUnauthenticated()) {
          refuseConnection(std::move(socket));
        } else {
          auto session = std::make_shared<HttpSession>(std::move(socket), m_state);
          if (m_sessions.size() > 2 * m_state.options.limits.connections) {
            m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                            [](const auto& kept) { return kept.expired(); }),
                             m_sessions.end());
          }
          m_sessions.push_back(session);
          session->run();
        }
        accept();
      });
}

bool HttpServer::evictUnauthenticated() {
  for (auto at = m_sessions.begin(); at != m_sessions.end();) {
    const auto session = at->lock();
    if (!session) {
      at = m_sessions.erase(at);
      continue;
    }
    if (!session->authenticated()) {
      session->evict();
      m_sessions.erase(at);
      return true;
    }
    ++at;
  }
  return false;
}

void HttpServer::serve() noexcept {
  for (;;) {
    try {
      m_io.run();
      return;
    } catch (...) {
      // A handler that failed ends its own connection only; the others go on.
    }
  }
}

} // namespace relay::us_container::console

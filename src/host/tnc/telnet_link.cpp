#include "host/tnc/telnet_link.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <variant>

#include "host/line/line_error.h"
#include "host/line/line_tcp.h"

namespace host {

// One connection or attempt. Its connector thread opens the TCP line and
// may outlive the link (an attempt given up while the far end still does
// not answer); it then closes what it opened and ends.
struct TelnetLink::Session {
  enum class Phase { connecting, open, failed };

  std::mutex mutex;
  Phase phase = Phase::connecting;
  std::string error;
  std::function<void()> notify;  // emptied when the link lets go
  std::atomic<bool> news{false};
  // Declared last, so destroyed first: its reader, which calls poke(),
  // stops while the rest still exists.
  std::unique_ptr<Line> tcp;

  void poke() {
    news.store(true);
    std::function<void()> n;
    {
      std::lock_guard<std::mutex> lock(mutex);
      n = notify;
    }
    if (n) n();
  }
};

TelnetLink::TelnetLink(std::string host, uint16_t port, std::function<void()> notify)
    : host_(std::move(host)), port_(port), notify_(std::move(notify)) {}

TelnetLink::~TelnetLink() { end_session(); }

std::string TelnetLink::where() const { return endpoint_text(host_, port_); }

std::string TelnetLink::describe() const { return "telnet to " + where(); }

void TelnetLink::connect(const std::string&, const std::vector<std::string>&) {
  if (session_) return;
  auto session = std::make_shared<Session>();
  session->notify = notify_;
  session_ = session;
  connector_ = std::thread([session, host = host_, port = port_] {
    LineCallbacks cb;
    Session* s = session.get();  // outlives the TCP line it owns
    cb.wake = [s] { s->poke(); };
    LineResult opened = TcpLine::open(host, port, cb);
    {
      std::lock_guard<std::mutex> lock(session->mutex);
      if (auto* line = std::get_if<std::unique_ptr<Line>>(&opened)) {
        session->tcp = std::move(*line);
        session->phase = Session::Phase::open;
      } else {
        session->error = std::get<LineError>(opened).text;
        session->phase = Session::Phase::failed;
      }
    }
    session->poke();
  });
}

void TelnetLink::disconnect() { end_session(); }

void TelnetLink::end_session() {
  if (session_) {
    bool connecting;
    {
      std::lock_guard<std::mutex> lock(session_->mutex);
      session_->notify = nullptr;
      connecting = session_->phase == Session::Phase::connecting;
    }
    // Waiting for a connect could take its whole time-out; the thread
    // cleans up after itself instead. Otherwise it has just finished.
    if (connector_.joinable()) {
      if (connecting)
        connector_.detach();
      else
        connector_.join();
    }
    session_.reset();  // closes the connection
  }
  connected_ = false;
  transparent_ = false;
  decoder_.reset();
}

Line* TelnetLink::open_line() {
  if (!session_) return nullptr;
  std::lock_guard<std::mutex> lock(session_->mutex);
  return session_->phase == Session::Phase::open ? session_->tcp.get() : nullptr;
}

size_t TelnetLink::send(const uint8_t* data, size_t n) {
  Line* tcp = connected_ ? open_line() : nullptr;
  if (!tcp) return n;
  if (transparent_) return tcp->send(data, n);
  std::string escaped;
  telnet_escape(data, n, escaped);
  tcp->send(reinterpret_cast<const uint8_t*>(escaped.data()), escaped.size());
  return n;
}

size_t TelnetLink::tx_room() {
  Line* tcp = connected_ ? open_line() : nullptr;
  if (!tcp) return TxBuffer::kDefaultCapacity;
  // Every byte may need doubling unless the telnet layer is off.
  return transparent_ ? tcp->tx_room() : tcp->tx_room() / 2;
}

void TelnetLink::flush() {
  if (Line* tcp = connected_ ? open_line() : nullptr) tcp->flush();
}

void TelnetLink::set_transparent(bool on) {
  if (on == transparent_) return;
  transparent_ = on;
  decoder_.reset();
}

void TelnetLink::hold(bool held) {
  held_ = held;
  // Stops (or resumes) reading the socket, so the far end is held back.
  if (Line* tcp = open_line()) tcp->set_modem_lines(true, !held);
}

bool TelnetLink::pending() { return session_ && session_->news.load(); }

void TelnetLink::deliver(TncLinkEvents& events, size_t max_data) {
  if (!session_) return;
  std::shared_ptr<Session> session = session_;  // an event may end it
  session->news.store(false);
  Session::Phase phase;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    phase = session->phase;
    error = session->error;
  }
  if (phase == Session::Phase::connecting) return;
  if (phase == Session::Phase::failed) {
    end_session();
    events.link_disconnected(error);
    return;
  }
  Line& tcp = *session->tcp;
  if (!connected_) {
    connected_ = true;
    if (held_) tcp.set_modem_lines(true, false);
    events.link_connected();
    if (session_ != session) return;
  }
  // Everything received before the far end closed is queued by now.
  const bool was_down = tcp.down();
  uint8_t buf[4096];
  std::string data, reply;
  size_t taken = 0;
  while (taken < max_data) {
    const size_t k = tcp.receive(buf, std::min(sizeof buf, max_data - taken));
    if (k == 0) break;
    taken += k;
    data.clear();
    reply.clear();
    if (transparent_)
      data.assign(reinterpret_cast<const char*>(buf), k);
    else
      decoder_.decode(buf, k, data, reply);
    if (!reply.empty()) {
      tcp.send(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
      tcp.flush();
    }
    if (!data.empty()) events.link_data(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (session_ != session) return;
  }
  if (tcp.readable()) {
    session->news.store(true);  // more than this call could take
    return;
  }
  if (!was_down) return;
  std::string reason = tcp.down_reason();
  if (reason == tcp_hangup(host_, port_, 0)) reason.clear();  // an orderly close
  end_session();
  events.link_disconnected(reason);
}

}  // namespace host

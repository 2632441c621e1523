/*
 * Answers control requests from several connections on one thread, around a single poll loop.
 * Bytes pass from Read into a client's FrameReader, ServeFrames takes out whole frames,
 * ServeRequest turns a request into a device call, and Answer queues the reply that Flush writes
 * as far as the socket accepts. While a reply is unsent its client is neither read nor served, so
 * one output buffer per client is enough. The handlers report through their return value whether a
 * client stays, and Run then rebuilds the client list from those that do.
 */
#include "tools/machine_service.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "sim/little_endian.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// Bounds one poll wait, so that ticks and client time limits are handled even when no descriptor
// is ready.
constexpr int kTickMilliseconds = 250;
// The most one recv takes, so a client with much to send shares the loop with the others.
constexpr std::size_t kReadChunk = 64 * 1024;
// Unfinished requests of all clients together: two of the largest.
constexpr std::size_t kMaxBufferedRequestBytes = 2 * protocol::kMaxRequestBody;
// How long the listener rests when accept() finds no descriptor free.
constexpr std::chrono::milliseconds kAcceptBackOff{100};
constexpr std::string_view kQuitLine = "quit";
// Index of the first client in Run's poll array; it must match the number of entries put there
// before the clients.
constexpr int kFixedSlots = 3;  // signals, listener, terminal
using Clock = std::chrono::steady_clock;

protocol::Answer Refusal(protocol::Kind kind, protocol::Outcome outcome, const std::string& text) {
  return {kind, outcome, 0, std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

SignalWatch::SignalWatch() {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGHUP);
  // Blocking is what makes the descriptor useful: a signal left unblocked would still take its
  // normal action, which for these three ends the process by default.
  pthread_sigmask(SIG_BLOCK, &watched, &oldMask_);
  fd_ = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) throw ToolError(fmt::format("signalfd: {}", std::strerror(errno)));
}

SignalWatch::~SignalWatch() {
  ::close(fd_);
  // A signal that arrived after the last Take is still pending, and is delivered here if the old
  // mask lets it through.
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

std::string SignalWatch::Take() {
  signalfd_siginfo info{};
  // The descriptor is non-blocking, so with no signal waiting the read fails and the result is
  // empty. One call takes one signal.
  if (::read(fd_, &info, sizeof(info)) != static_cast<ssize_t>(sizeof(info))) return {};
  switch (info.ssi_signo) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

// Exceptions from the channel become answers, so the connection survives them: a ProtocolError is
// reported as Malformed, a ToolError as Refused. Other exceptions pass through to the caller.
protocol::Answer ServeRequest(DeviceChannel& channel, const protocol::Request& request, bool& quit) {
  protocol::Answer answer{request.kind, protocol::Outcome::Done, 0, {}};
  try {
    switch (request.kind) {
      case protocol::Kind::Control: {
        std::vector<std::uint8_t> output = request.outputContent;
        // Brings the buffer to the stated length: 4 bytes of content with a length of 16 are
        // followed by 12 zeros, and longer content is cut.
        output.resize(request.outputLength);
        ControlResult result = channel.Control(request.argument, request.input, std::move(output));
        answer.status = result.status;
        answer.payload = std::move(result.output);
        return answer;
      }
      case protocol::Kind::Event:
        // Checked before the cast, since 0 and numbers past the last event name nothing.
        if (request.argument == 0 || request.argument > static_cast<std::uint32_t>(kLastMachineEvent)) {
          return Refusal(request.kind, protocol::Outcome::Malformed,
                         fmt::format("machine event {} is unknown", request.argument));
        }
        channel.Event(static_cast<MachineEvent>(request.argument));
        return answer;
      case protocol::Kind::VideoMode:
        // Having no mode is not an error: the answer is Done with an empty payload. ModeNumber
        // below does the same.
        if (const auto mode = channel.VideoMode()) answer.payload = protocol::EncodeVideoMode(*mode);
        return answer;
      case protocol::Kind::ScanOut:
        answer.payload = protocol::EncodeImage(channel.ScanOut());
        return answer;
      case protocol::Kind::ModeNumber:
        if (const auto number = channel.CurrentModeNumber()) sim::PutLe32(answer.payload, *number);
        return answer;
      case protocol::Kind::Quit:
        // Raises the flag and no more; ServeFrames still flushes this answer once before Run
        // leaves its loop.
        quit = true;
        return answer;
      case protocol::Kind::Client:
        answer.payload = channel.Client(ClientCallFrom(request.argument, request.input));
        return answer;
      case protocol::Kind::Activity:
        answer.payload = EncodeActivity(channel.Activity());
        return answer;
      case protocol::Kind::None:
        break;
    }
  } catch (const protocol::ProtocolError& error) {
    return Refusal(request.kind, protocol::Outcome::Malformed, error.what());
  } catch (const ToolError& error) {
    return Refusal(request.kind, protocol::Outcome::Refused, error.what());
  }
  return Refusal(request.kind, protocol::Outcome::Malformed, "request kind 0 is unknown");
}

struct MachineService::Client {
  Socket socket;
  protocol::FrameReader reader{protocol::kMaxRequestBody};
  // When the first bytes of an unfinished frame came, or when the frame before it was taken out;
  // frameTimeout counts from here.
  Clock::time_point frameStarted{};
  // The answer's bytes the client has not taken yet, from `sent` on.
  std::vector<std::uint8_t> output;
  std::size_t sent = 0;
  Clock::time_point lastProgress{};  // the last bytes sent or taken
  bool closeWhenSent = false;        // the answer names a fault that ends the connection

  // A client with part of a frame or an untaken answer is busy, and is not dropped to make room
  // for another.
  bool Idle() const { return reader.Pending() == 0 && output.empty(); }
};

// The listener takes its path from options_, not from the moved-from parameter, so options_ must
// stay declared before listener_.
MachineService::MachineService(DeviceChannel& channel, ServiceOptions options, SignalWatch& signals)
    : channel_(channel), options_(std::move(options)), signals_(signals), listener_(ListenUnix(options_.socketPath)) {}

MachineService::~MachineService() {
  clients_.clear();
  listener_.Reset();
  ::unlink(options_.socketPath.c_str());
}

// The client that has been idle longest, or none when every client is busy.
auto MachineService::IdlestClient() -> std::vector<std::unique_ptr<Client>>::iterator {
  // Sorts idle clients before busy ones, and among the idle the oldest progress first. Of one idle
  // for 10 s, one idle for 40 s and one busy for 90 s, the second wins. If the smallest is busy,
  // so are the rest.
  const auto idlest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
    return a->Idle() && (!b->Idle() || a->lastProgress < b->lastProgress);
  });
  return idlest != clients_.end() && (*idlest)->Idle() ? idlest : clients_.end();
}

void MachineService::Accept() {
  Socket connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!connection.Valid()) {
    // Out of descriptors: the pending connection stays queued and the
    // listener keeps reporting it, so an idle client makes room and the
    // listener rests instead of spinning.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      if (const auto idlest = IdlestClient(); idlest != clients_.end()) clients_.erase(idlest);
      acceptResumes_ = Clock::now() + kAcceptBackOff;
    }
    return;  // or the peer gave up before we took it
  }
  // Only this user's tools and root's may drive the machine.
  if (!PeerIsTrusted(connection.Get())) return;
  // Comes after the peer check, so a refused peer does not cost an idle client its place.
  if (clients_.size() >= options_.maxClients) {
    const auto idlest = IdlestClient();
    if (idlest == clients_.end()) return;  // every client is busy: turned away
    clients_.erase(idlest);
  }
  auto client = std::make_unique<Client>();
  client->socket = std::move(connection);
  // Starts the idle time now; the default value is the clock's epoch, which could make a new
  // client look long overdue.
  client->lastProgress = Clock::now();
  clients_.push_back(std::move(client));
}

bool MachineService::Flush(Client& client) {
  while (client.sent < client.output.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, which drops this
    // client, where SIGPIPE would end the process.
    const ssize_t put = ::send(client.socket.Get(), client.output.data() + client.sent,
                               client.output.size() - client.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer is no failure: the rest stays queued from `sent` on until poll reports
    // POLLOUT.
    if (put < 0) return errno == EINTR || errno == EAGAIN;
    client.sent += static_cast<std::size_t>(put);
    client.lastProgress = Clock::now();
  }
  client.output.clear();
  client.sent = 0;
  return !client.closeWhenSent;
}

// Replaces the output, so nothing may be left unsent when this is called; the callers run it just
// for clients whose output is empty.
bool MachineService::Answer(Client& client, const protocol::Answer& answer) {
  client.output = protocol::EncodeAnswer(answer);
  client.sent = 0;
  return Flush(client);
}

std::size_t MachineService::BufferedRequestBytes() const {
  std::size_t total = 0;
  for (const auto& client : clients_) total += client->reader.Pending();
  return total;
}

bool MachineService::Read(Client& client, std::size_t budget) {
  std::vector<std::uint8_t> bytes(std::min(kReadChunk, budget));
  const ssize_t got = ::recv(client.socket.Get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) {
    // The peer finished sending in the middle of a frame: say so before closing.
    if (client.reader.Pending() > 0) {
      client.closeWhenSent = true;
      Answer(client, Refusal(protocol::Kind::None, protocol::Outcome::Malformed,
                             fmt::format("the request is truncated: the connection ended after {} bytes of a frame",
                                         client.reader.Pending())));
    }
    // The notice gets one attempt at sending; the client is dropped whether or not it took it.
    return false;
  }
  // Tested before Feed, because afterwards the new bytes are pending themselves. A frame that
  // comes in pieces keeps its first time, so trickling bytes does not extend frameTimeout.
  if (client.reader.Pending() == 0) client.frameStarted = Clock::now();
  client.lastProgress = Clock::now();
  client.reader.Feed(std::span(bytes.data(), static_cast<std::size_t>(got)));
  return ServeFrames(client);
}

// Serves the frames that have arrived, one answer at a time: the next waits
// until the client has taken the last.
bool MachineService::ServeFrames(Client& client) {
  while (client.output.empty() && !quit_) {
    std::optional<std::vector<std::uint8_t>> body;
    try {
      body = client.reader.Next();
    } catch (const protocol::ProtocolError& error) {
      // The rest of an oversized frame is not read: the stream cannot be resynchronised.
      client.closeWhenSent = true;
      // closeWhenSent has to be set before this call, since Flush looks at it as soon as the last
      // byte is out.
      return Answer(client, Refusal(protocol::Kind::None, protocol::Outcome::Malformed, error.what()));
    }
    if (!body) return true;
    // One read can bring the end of a frame and the start of the next; what is left in the reader
    // gets a fresh time limit.
    client.frameStarted = Clock::now();
    protocol::Answer answer;
    try {
      answer = ServeRequest(channel_, protocol::DecodeRequest(*body), quit_);
    } catch (const protocol::ProtocolError& error) {
      // The request could not be decoded, so its kind is taken from the second byte of the body,
      // letting the answer still name it. A body that is too short, or an unknown kind, is
      // answered as None.
      const auto kind = body->size() > 1 ? (*body)[1] : 0;
      const bool knownKind = kind <= static_cast<std::uint8_t>(protocol::kLastKind);
      answer = Refusal(knownKind ? static_cast<protocol::Kind>(kind) : protocol::Kind::None,
                       protocol::Outcome::Malformed, error.what());
    }
    if (!Answer(client, answer)) return false;
    if (options_.tick) options_.tick();
  }
  return true;
}

bool MachineService::Expired(Client& client, Clock::time_point now) {
  // A client with an untaken answer is not being read, so neither the frame nor the idle limit
  // applies. Progress is noted with each successful send, so a slow but steady reader stays.
  if (!client.output.empty()) return now - client.lastProgress > options_.answerTimeout;
  if (client.reader.Pending() > 0 && now - client.frameStarted > options_.frameTimeout) {
    client.closeWhenSent = true;
    Answer(client, Refusal(protocol::Kind::None, protocol::Outcome::Malformed,
                           fmt::format("the request is truncated: {} bytes of a frame, then nothing for {} ms",
                                       client.reader.Pending(), options_.frameTimeout.count())));
    return true;
  }
  return client.Idle() && now - client.lastProgress > options_.idleTimeout;
}

std::string MachineService::Run() {
  bool watchTerminal = options_.quitFromTerminal && ::isatty(STDIN_FILENO) == 1;
  std::string terminalLine;
  while (!quit_) {
    const bool listening = Clock::now() >= acceptResumes_;
    // poll skips negative descriptors and reports nothing for them, so the slots keep their
    // positions while the listener rests or the terminal is not watched.
    std::vector<pollfd> fds = {{signals_.Fd(), POLLIN, 0}, {listening ? listener_.Get() : -1, POLLIN, 0}};
    fds.push_back({watchTerminal ? STDIN_FILENO : -1, POLLIN, 0});
    // A client is read only when it has taken its last answer and the
    // unfinished requests of all clients leave room.
    const std::size_t buffered = BufferedRequestBytes();
    const std::size_t budget = buffered < kMaxBufferedRequestBytes ? kMaxBufferedRequestBytes - buffered : 0;
    for (const auto& client : clients_) {
      const short events = !client->output.empty() ? POLLOUT : budget > 0 ? POLLIN : 0;
      fds.push_back({client->socket.Get(), events, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), kTickMilliseconds);
    // After an interrupted poll nothing is ready, and the pass goes on to the time limits and the
    // tick.
    if (ready < 0 && errno != EINTR) throw ToolError(fmt::format("poll: {}", std::strerror(errno)));
    if (fds[0].revents != 0) {
      const std::string signal = signals_.Take();
      if (!signal.empty()) return signal;
    }
    if (fds[2].revents != 0) {
      char c = 0;
      // One byte per pass, because a second read could block the loop. Input left over makes the
      // next poll return at once.
      const ssize_t got = ::read(STDIN_FILENO, &c, 1);
      if (got == 0) watchTerminal = false;  // end of input: only the socket and signals remain
      if (got == 1) {
        if (c != '\n') {
          terminalLine += c;
        } else if (terminalLine == kQuitLine) {
          return "quit typed";
        } else {
          terminalLine.clear();
        }
      }
    }
    // Clients first: their slots in fds line up with clients_ until one is added or dropped.
    const auto now = Clock::now();
    // Clients that stay are moved here, leaving null entries in clients_. BufferedRequestBytes and
    // IdlestClient dereference the entries, so they must not run before the list is replaced
    // below.
    std::vector<std::unique_ptr<Client>> kept;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      Client& client = *clients_[i];
      const short revents = fds[kFixedSlots + i].revents;
      bool keep = true;
      if (revents != 0 && !quit_) {
        if (!client.output.empty()) {
          // Frames that arrived behind the answered one may already sit in the reader, where poll
          // cannot report them, so they are served as soon as the output is empty.
          keep = (revents & (POLLERR | POLLHUP)) == 0 && Flush(client) && ServeFrames(client);
        } else {
          keep = Read(client, budget);
        }
      }
      if (keep && !quit_) keep = !Expired(client, now);
      if (keep) kept.push_back(std::move(clients_[i]));
    }
    clients_ = std::move(kept);
    if (fds[1].revents != 0) Accept();
    if (options_.tick) options_.tick();
  }
  return "quit request";
}

}  // namespace tools

/*
 * Answers framed requests from several socket clients on one thread, driven by a poll loop. Run
 * waits on the signals, the listener, the terminal and the clients; Read feeds received bytes to
 * the client's frame reader, passes each finished frame through ServeRequest to the channel, and
 * sends the answer before taking the next frame. A frame with bad content gets an answer and keeps
 * its connection, while a broken or stalled frame stream closes it. A quit request sets quit_,
 * which ends the loop after the answer has been tried.
 */
#include "tools/machine_service.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "sim/little_endian.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// The longest wait in poll, and so also about how late an idle loop notices an expired frame.
constexpr int kTickMilliseconds = 250;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::chrono::seconds kAnswerSendTimeout{10};
constexpr std::string_view kQuitLine = "quit";

protocol::Answer Refusal(protocol::Kind kind, protocol::Outcome outcome, const std::string& text) {
  return {kind, outcome, 0, std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

SignalWatch::SignalWatch() {
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  // The signals must be blocked before signalfd can collect them; otherwise their default action
  // would still end the process.
  pthread_sigmask(SIG_BLOCK, &watched, &oldMask_);
  fd_ = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) throw ToolError(fmt::format("signalfd: {}", std::strerror(errno)));
}

SignalWatch::~SignalWatch() {
  ::close(fd_);
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

std::string SignalWatch::Take() {
  signalfd_siginfo info{};
  // The descriptor is non-blocking, so with no signal waiting the read fails and the empty result
  // tells Run to carry on.
  if (::read(fd_, &info, sizeof(info)) != static_cast<ssize_t>(sizeof(info))) return {};
  return info.ssi_signo == SIGINT ? "SIGINT" : info.ssi_signo == SIGTERM ? "SIGTERM" : "a signal";
}

protocol::Answer ServeRequest(DeviceChannel& channel, const protocol::Request& request, bool& quit) {
  protocol::Answer answer{request.kind, protocol::Outcome::Done, 0, {}};
  try {
    switch (request.kind) {
      case protocol::Kind::Control: {
        std::vector<std::uint8_t> output = request.outputContent;
        // The caller's content seeds the output buffer and outputLength fixes its size: 4 bytes
        // with a length of 16 gain 12 zero bytes, and with a length of 2 they are cut to 2.
        output.resize(request.outputLength);
        ControlResult result = channel.Control(request.argument, request.input, std::move(output));
        answer.status = result.status;
        answer.payload = std::move(result.output);
        return answer;
      }
      case protocol::Kind::Event:
        // Checked before the cast, so that the channel receives only values from 1 to
        // kLastMachineEvent.
        if (request.argument == 0 || request.argument > static_cast<std::uint32_t>(kLastMachineEvent)) {
          return Refusal(request.kind, protocol::Outcome::Malformed,
                         fmt::format("machine event {} is unknown", request.argument));
        }
        channel.Event(static_cast<MachineEvent>(request.argument));
        return answer;
      case protocol::Kind::VideoMode:
        // Without a mode the answer is still Done, with an empty payload; the mode number below
        // works the same way, which keeps "none" apart from number 0.
        if (const auto mode = channel.VideoMode()) answer.payload = protocol::EncodeVideoMode(*mode);
        return answer;
      case protocol::Kind::ScanOut:
        answer.payload = protocol::EncodeImage(channel.ScanOut());
        return answer;
      case protocol::Kind::ModeNumber:
        if (const auto number = channel.CurrentModeNumber()) sim::PutLe32(answer.payload, *number);
        return answer;
      case protocol::Kind::Quit:
        // Only raises the flag; the caller still has to send this answer before it stops.
        quit = true;
        return answer;
      case protocol::Kind::None:
        break;
    }
  } catch (const ToolError& error) {
    return Refusal(request.kind, protocol::Outcome::Refused, error.what());
  }
  return Refusal(request.kind, protocol::Outcome::Malformed, "request kind 0 is unknown");
}

struct MachineService::Client {
  Socket socket;
  protocol::FrameReader reader{protocol::kMaxRequestBody};
  std::chrono::steady_clock::time_point frameStarted{};
};

// The listener reads the path from options_, which is declared and so initialised before it; the
// parameter has been moved from by then.
MachineService::MachineService(DeviceChannel& channel, ServiceOptions options, SignalWatch& signals)
    : channel_(channel), options_(std::move(options)), signals_(signals), listener_(ListenUnix(options_.socketPath)) {}

MachineService::~MachineService() {
  clients_.clear();
  listener_.Reset();
  ::unlink(options_.socketPath.c_str());
}

void MachineService::Accept() {
  Socket connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection.Valid()) return;  // the peer gave up before we took it
  auto client = std::make_unique<Client>();
  client->socket = std::move(connection);
  clients_.push_back(std::move(client));
}

bool MachineService::Answer(Client& client, const protocol::Answer& answer) {
  try {
    // One thread serves everybody, so the send gets a time limit to keep a client that stops
    // reading from holding up the others.
    SendAll(client.socket.Get(), protocol::EncodeAnswer(answer), kAnswerSendTimeout);
    return true;
  } catch (const ToolError&) {
    return false;  // a client that does not read its answers is dropped
  }
}

bool MachineService::Read(Client& client) {
  std::vector<std::uint8_t> bytes(kReadChunk);
  const ssize_t got = ::recv(client.socket.Get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
  // An interrupted or empty read keeps the client; other errors drop it.
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) {
    // The peer finished sending in the middle of a frame: say so before closing.
    if (client.reader.Pending() > 0) {
      Answer(client, Refusal(protocol::Kind::None, protocol::Outcome::Malformed,
                             fmt::format("the request is truncated: the connection ended after {} bytes of a frame",
                                         client.reader.Pending())));
    }
    return false;
  }
  // The clock starts with a frame's first bytes and is not restarted by later ones, so sending a
  // byte now and then does not extend the deadline.
  if (client.reader.Pending() == 0) client.frameStarted = std::chrono::steady_clock::now();
  client.reader.Feed(std::span(bytes.data(), static_cast<std::size_t>(got)));
  for (;;) {
    std::optional<std::vector<std::uint8_t>> body;
    try {
      body = client.reader.Next();
    } catch (const protocol::ProtocolError& error) {
      // The rest of an oversized frame is not read: the stream cannot be resynchronised.
      Answer(client, Refusal(protocol::Kind::None, protocol::Outcome::Malformed, error.what()));
      return false;
    }
    if (!body) return true;
    // Bytes left after this frame belong to the next one, whose time starts here.
    client.frameStarted = std::chrono::steady_clock::now();
    protocol::Answer answer;
    try {
      answer = ServeRequest(channel_, protocol::DecodeRequest(*body), quit_);
    } catch (const protocol::ProtocolError& error) {
      // The refusal repeats the kind from the body's second byte when it is a known one; a shorter
      // body counts as kind 0.
      const auto kind = body->size() > 1 ? (*body)[1] : 0;
      const bool knownKind = kind <= static_cast<std::uint8_t>(protocol::kLastKind);
      answer = Refusal(knownKind ? static_cast<protocol::Kind>(kind) : protocol::Kind::None,
                       protocol::Outcome::Malformed, error.what());
    }
    if (!Answer(client, answer)) return false;
    if (options_.tick) options_.tick();
    // Frames already buffered behind a quit request are not served.
    if (quit_) return true;
  }
}

std::string MachineService::Run() {
  bool watchTerminal = options_.quitFromTerminal && ::isatty(STDIN_FILENO) == 1;
  std::string terminalLine;
  while (!quit_) {
    // Slots 0 to 2 are the signals, the listener and the terminal, and client i sits at 3 + i. An
    // unwatched terminal keeps its slot with descriptor -1, which poll ignores. If poll is
    // interrupted, revents stay 0 and the pass only checks timeouts and ticks.
    std::vector<pollfd> fds = {{signals_.Fd(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
    fds.push_back({watchTerminal ? STDIN_FILENO : -1, POLLIN, 0});
    for (const auto& client : clients_) fds.push_back({client->socket.Get(), POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), kTickMilliseconds);
    if (ready < 0 && errno != EINTR) throw ToolError(fmt::format("poll: {}", std::strerror(errno)));
    if (fds[0].revents != 0) {
      const std::string signal = signals_.Take();
      if (!signal.empty()) return signal;
    }
    if (fds[2].revents != 0) {
      char c = 0;
      // One byte a pass, so the read cannot block after poll has reported input; "quit" and its
      // newline take five passes.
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
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Client>> kept;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      Client& client = *clients_[i];
      bool keep = true;
      // Hang-ups and errors also set revents, and recv in Read finds out which it was. After a
      // quit request the remaining clients are not read.
      if (fds[3 + i].revents != 0 && !quit_) keep = Read(client);
      // The time was taken before the reads, so a frame begun in this pass has a negative age and
      // cannot expire yet.
      if (keep && client.reader.Pending() > 0 && now - client.frameStarted > options_.frameTimeout) {
        Answer(client, Refusal(protocol::Kind::None, protocol::Outcome::Malformed,
                               fmt::format("the request is truncated: {} bytes of a frame, then nothing for {} ms",
                                           client.reader.Pending(), options_.frameTimeout.count())));
        keep = false;
      }
      if (keep) kept.push_back(std::move(clients_[i]));
    }
    clients_ = std::move(kept);
    // Accepted last because a new client has no slot in this pass's fds; it is first polled in the
    // next one.
    if (fds[1].revents != 0) Accept();
    if (options_.tick) options_.tick();
  }
  return "quit request";
}

}  // namespace tools

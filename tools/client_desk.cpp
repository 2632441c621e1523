/*
 * Carries out decoded calls on the machine's primary or secondary display client. Serve picks the
 * client, and Carry reads the operation's fields from the input, checks that the client can act,
 * and then calls it or its function table. An empty result from Carry makes Serve answer with the
 * client's description. Most operations read their leading fields before the gate check, and
 * nothing is drawn or posted until that check has passed. The desk also keeps the latest overlay
 * surfaces, whose pixels must outlive the call that posted them.
 */
#include "tools/client_desk.h"

#include <fmt/format.h>

#include "public/image_request.h"
#include "tools/tool_error.h"
#include "tools/wire_cursor.h"

namespace tools {
namespace {

// Posting a fifth surface releases the oldest one.
constexpr std::size_t kKeptSurfaces = 4;
constexpr std::uint32_t kBitsPerByte = 8;
constexpr std::uint32_t kIndexedBits = 8;
// One picture's pixels may not exceed what the largest desktop holds.
constexpr std::uint64_t kMaxPictureBytes = 2048ull * 2048 * 4;
// Frames count from 0, so a clip is rendered with at most 30 of them.
constexpr std::uint32_t kMaxClipFrame = 29;

// Reads left, top, right, bottom, the order in which DrawInput writes them. The edges are signed
// and their order is not checked here.
usbdisp::UpdateRectangle ReadRectangle(protocol::Cursor& cursor) {
  usbdisp::UpdateRectangle r{};
  r.Left = cursor.I32();
  r.Top = cursor.I32();
  r.Right = cursor.I32();
  r.Bottom = cursor.I32();
  return r;
}

// An empty or inverted rectangle counts as 0 pixels. The edges are widened before the subtraction,
// because a span from a very negative left to a large right does not fit 32 bits. The rectangle
// (10, 5, 12, 6) gives 2 * 1 = 2.
std::uint64_t AreaPixels(const usbdisp::UpdateRectangle& r) {
  if (r.Left >= r.Right || r.Top >= r.Bottom) return 0;
  return static_cast<std::uint64_t>(std::int64_t{r.Right} - r.Left) *
         static_cast<std::uint64_t>(std::int64_t{r.Bottom} - r.Top);
}

// A picture in an image format: width, height, format, then its pixels.
sim::ClientImage ReadPicture(protocol::Cursor& cursor) {
  sim::ClientImage image;
  image.width = cursor.U32();
  image.height = cursor.U32();
  image.format = cursor.U32();
  const std::uint32_t bytes = usbdisp::ImageFormatBytesPerPixel(image.format);
  if (bytes == 0) throw ToolError(fmt::format("picture format {} is unknown (2, 3 or 4)", image.format));
  const std::uint64_t size = std::uint64_t{image.width} * image.height * bytes;
  if (image.width == 0 || image.height == 0 || size > kMaxPictureBytes) {
    throw ToolError(fmt::format("a {}x{} picture is empty or too large", image.width, image.height));
  }
  // Rows follow each other without padding: 100 pixels of 4 bytes make a pitch of 400.
  image.pitch = image.width * bytes;
  image.pixels = cursor.Bytes(static_cast<std::size_t>(size));
  return image;
}

// The overlay's surface: a generated clip's frame, or a picture.
ClientDesk::Surface ReadSurface(protocol::Cursor& cursor) {
  ClientDesk::Surface surface;
  const std::uint32_t source = cursor.U32();
  if (source == kOverlayPicture) {
    // The clip stays null here, which is how Carry tells a picture from a generated clip.
    surface.picture = std::make_unique<sim::ClientImage>(ReadPicture(cursor));
    return surface;
  }
  if (source != kOverlayGeneratedClip) throw ToolError(fmt::format("overlay source {} is unknown", source));
  const std::uint32_t format = cursor.U32();
  const std::uint32_t width = cursor.U32();
  const std::uint32_t height = cursor.U32();
  const std::uint32_t frame = cursor.U32();
  // Rgb565 and Yuy2 are taken as the two ends of the enum; a format added outside them is refused
  // until this test is widened.
  if (format < static_cast<std::uint32_t>(sim::ClipFormat::Rgb565) ||
      format > static_cast<std::uint32_t>(sim::ClipFormat::Yuy2)) {
    throw ToolError(fmt::format("clip format {} is unknown", format));
  }
  // YUY2 stores pixels in pairs, so 2 is the smallest width that holds a whole one. The size is
  // reckoned at 4 bytes a pixel whatever the format.
  if (width < 2 || height == 0 || std::uint64_t{width} * height * 4 > kMaxPictureBytes || frame > kMaxClipFrame) {
    throw ToolError(fmt::format("a {}x{} clip at frame {} is empty or too large", width, height, frame));
  }
  // The clip is rendered up to the frame asked for, which the overlay shows.
  surface.clip = std::make_unique<sim::TestClip>(static_cast<sim::ClipFormat>(format), width, height, frame + 1);
  return surface;
}

// A client told by Notify that the adapter is unavailable calls nothing
// until it is back; the driver's gate may still be open meanwhile.
void RequireDrawing(const sim::KernelDisplayClient& client, const char* role) {
  if (!client.Drawing()) {
    throw ToolError(fmt::format(
        "the adapter is unavailable (asleep or on its way out): the {} client holds its calls until it is back", role));
  }
}

// Says why the client's table would refuse its gated calls, or the client
// would hold them, if so.
void RequireGate(sim::KernelDisplayClient& client, const char* role, bool secondary) {
  // This test comes first because the table calls below are made on the client's device.
  if (!client.Usable()) {
    throw ToolError(fmt::format("the {} client's adapter is gone (removed); plug it back in ('plug')", role));
  }
  const usbdisp::ClientFunctionTable& table = client.Table();
  // An active table still leaves the client's own hold to check, since the two can differ for a
  // while.
  if (table.IsActive(client.Device())) {
    RequireDrawing(client, role);
    return;
  }
  const std::uint32_t active = table.GetActiveClient(client.Device());
  // True when the other client is the active one. For the primary (secondary is false) an active
  // value of 1 gives true, and the message names the secondary client.
  if ((active != 0) != secondary) {
    throw ToolError(fmt::format("the {} table's calls take no effect: the {} client is active (see 'active-client')",
                                role, ClientRoleName(active != 0)));
  }
  // The right client is active and its table still refuses, so the cause left to report is the
  // adapter itself.
  throw ToolError(fmt::format("the adapter is not working (stopped or asleep): the {} table refuses its calls", role));
}

// Drawing and starting updates both work on the frame buffer, which is empty until a mode is set.
void RequireFrame(const sim::KernelDisplayClient& client, const char* role) {
  if (client.FrameBuffer().empty()) {
    throw ToolError(fmt::format("the {} client has no frame yet: set its mode first ('client set-mode MODE')", role));
  }
}

}  // namespace

// The role is left at its default, because a client does not say here which of the two it is;
// Serve fills it in.
ClientInfo DescribeClient(sim::KernelDisplayClient& client) {
  ClientInfo info;
  info.present = true;
  info.updating = client.Updating();
  info.drawing = client.Drawing();
  info.modeNumber = client.ModeNumber().value_or(ClientInfo::kNoMode);
  info.width = client.Width();
  info.height = client.Height();
  info.bitsPerPixel = client.BitsPerPixel();
  // The driver writes this field in the shared record, so it is read atomically.
  info.rotation = __atomic_load_n(&client.Record().Rotation, __ATOMIC_ACQUIRE);
  // A client that is gone is not asked, and the answer is 0, the same value as for an active
  // primary.
  info.activeClient = client.Usable() ? client.Table().GetActiveClient(client.Device()) : 0;
  info.events = static_cast<std::uint32_t>(client.Events().size());
  return info;
}

std::vector<std::uint8_t> ClientDesk::Serve(sim::KernelDisplayClient* primary, sim::KernelDisplayClient* secondary,
                                            const ClientCall& call) {
  sim::KernelDisplayClient* client = nullptr;
  switch (call.target) {
    case ClientTarget::Primary:
      client = primary;
      break;
    case ClientTarget::Secondary:
      client = secondary;
      break;
    case ClientTarget::Active: {
      // Slot 9 answers in either table, whatever the gate.
      sim::KernelDisplayClient* asker = primary != nullptr && primary->Usable() ? primary : secondary;
      if (asker == nullptr || !asker->Usable()) throw ToolError("the machine has no display client on a working adapter");
      // The client chosen here may be null although the asker is not, for example when the
      // secondary is active but only a primary was passed in. The test below deals with that.
      client = asker->Table().GetActiveClient(asker->Device()) != 0 ? secondary : primary;
      break;
    }
  }
  if (client == nullptr) {
    // Info on an absent client is a valid question, answered with present still false; every other
    // operation is an error.
    if (call.op == ClientOp::Info) {
      ClientInfo absent;
      absent.role = call.target == ClientTarget::Primary ? 0 : 1;
      return EncodeClientInfo(absent);
    }
    throw ToolError(fmt::format("the machine has no {} display client (start it with {})",
                                call.target == ClientTarget::Primary ? "primary" : "secondary",
                                call.target == ClientTarget::Primary ? "no --no-client" : "--secondary-client"));
  }
  std::vector<std::uint8_t> answer = Carry(*client, client != primary, call);
  // Only Scaling returns bytes of its own; the other operations come back empty.
  if (!answer.empty()) return answer;
  ClientInfo info = DescribeClient(*client);
  info.role = client == primary ? 0 : 1;
  return EncodeClientInfo(info);
}

// Empty when the call answers with the client's description.
std::vector<std::uint8_t> ClientDesk::Carry(sim::KernelDisplayClient& client, bool secondary, const ClientCall& call) {
  const char* role = ClientRoleName(secondary);
  const usbdisp::ClientFunctionTable& table = client.Table();
  // The cursor moves forward through the input, so the order of the reads below is the wire
  // format.
  protocol::Cursor cursor(call.input, "the client call");
  switch (call.op) {
    case ClientOp::Info:
    // Neither operation touches the client here, and no waiting for the worker is done in this
    // function.
    case ClientOp::Settle:
      return {};
    case ClientOp::SetMode: {
      const std::uint32_t mode = cursor.U32();
      RequireGate(client, role, secondary);
      if (!client.SetMode(mode)) throw ToolError(fmt::format("mode {} is not in the catalogue", mode));
      return {};
    }
    case ClientOp::Fill: {
      const usbdisp::UpdateRectangle area = ReadRectangle(cursor);
      // Braces make the three reads run from left to right; as arguments of an ordinary function
      // call they could run in any order.
      const sim::Colour colour{cursor.U8(), cursor.U8(), cursor.U8()};  // sent red, green, blue
      RequireGate(client, role, secondary);
      RequireFrame(client, role);
      client.FillAndPost(area, {colour.Red, colour.Green, colour.Blue});
      return {};
    }
    case ClientOp::Draw: {
      const std::uint32_t bits = cursor.U32();
      const std::uint32_t count = cursor.U32();
      RequireGate(client, role, secondary);
      RequireFrame(client, role);
      // The sender laid out its pixels for a certain depth. After a mode change in between, a
      // wrong pixel size would also misplace every rectangle that follows.
      if (bits != client.BitsPerPixel()) {
        throw ToolError(fmt::format("the {} client's desktop has {} bits per pixel now, not {}", role,
                                    client.BitsPerPixel(), bits));
      }
      // Rectangles are drawn and posted one at a time: if the third is refused, the first two have
      // already been posted and the frame is not counted.
      for (std::uint32_t i = 0; i < count; ++i) {
        const usbdisp::UpdateRectangle area = ReadRectangle(cursor);
        // A 10x2 rectangle at 32 bits takes 20 * 4 = 80 bytes.
        const std::uint64_t bytes = AreaPixels(area) * (bits / kBitsPerByte);
        if (bytes > cursor.Left()) throw ToolError("a drawn rectangle's pixels are missing");
        if (!client.Blit(area, cursor.View(static_cast<std::size_t>(bytes)))) {
          throw ToolError("a drawn rectangle's pixels do not match its size");
        }
        client.Post(area);
      }
      // Counts completed Draw calls, not rectangles.
      frames_.fetch_add(1);
      return {};
    }
    case ClientOp::Image: {
      const usbdisp::UpdateRectangle destination = ReadRectangle(cursor);
      const sim::ClientImage image = ReadPicture(cursor);
      RequireGate(client, role, secondary);
      // An 8-bit desktop holds palette indices, while the picture carries colours.
      if (client.BitsPerPixel() == kIndexedBits) {
        throw ToolError("images are not shown on an 8-bit desktop; set a 16, 24 or 32-bit mode");
      }
      sim::ClientVideo(client).PostImage(image, destination);  // slot 14 answers false whatever it did
      return {};
    }
    case ClientOp::Overlay: {
      sim::OverlayPlacement placement;
      placement.window = ReadRectangle(cursor);
      Surface surface = ReadSurface(cursor);
      RequireGate(client, role, secondary);
      // A clip shows its last rendered frame: asking for frame 5 renders 6 frames and picks index
      // 5.
      const auto record = surface.clip ? sim::BuildOverlayRecord(*surface.clip, surface.clip->Frame(surface.clip->FrameCount() - 1), placement)
                                       : sim::BuildOverlayRecord(*surface.picture, placement);
      // Stored before the record is posted, so the surface is already held when the driver gets
      // the record. Moving it hands over the owning pointers and leaves the clip or picture where
      // it was, so the record built from it stays valid.
      surfaces_.push_back(std::move(surface));
      if (surfaces_.size() > kKeptSurfaces) surfaces_.pop_front();
      if (!table.PostOverlayRequest(client.Device(), record.data())) {
        throw ToolError(fmt::format("the {} table refused the overlay record", role));
      }
      return {};
    }
    case ClientOp::OverlayOff:
      RequireGate(client, role, secondary);
      if (!sim::ClientVideo(client).Hide()) throw ToolError(fmt::format("the {} table refused the overlay record", role));
      return {};
    case ClientOp::Window: {
      const usbdisp::UpdateRectangle window = ReadRectangle(cursor);
      // Source width and height, then display width and height; the braces keep the reads in that
      // order.
      const std::uint32_t words[] = {cursor.U32(), cursor.U32(), cursor.U32(), cursor.U32()};
      if (!secondary) throw ToolError("the primary table's slot 17 takes no window; the secondary client sets one (--secondary)");
      RequireGate(client, role, secondary);
      if (!table.SetSourceWindow(client.Device(), &window, words[0], words[1], words[2], words[3])) {
        throw ToolError("the secondary table refused the window (an all-zero rectangle sets none)");
      }
      return {};
    }
    case ClientOp::Scaling: {
      usbdisp::ScalingRecord record{};
      // Empty input asks for a read; otherwise all seven words are taken, in the order in which
      // the answer lists them.
      const bool write = cursor.Left() > 0;
      if (write) {
        std::uint32_t* words[] = {&record.DesktopWidth, &record.DesktopHeight, &record.DisplayWidth,
                                  &record.DisplayHeight, &record.Kept4,       &record.Kept5,
                                  &record.ScalingEnabled};
        for (std::uint32_t* word : words) *word = cursor.U32();
      }
      // RequireGate would be too strict here, as a read does not depend on which client is active.
      if (!client.Usable()) throw ToolError(fmt::format("the {} client's adapter is gone (removed)", role));
      if (!table.AccessScalingRecord(client.Device(), &record, write)) {
        // The table gives only a yes or no, so the reason for a refusal is worked out afterwards.
        if (write && table.GetActiveClient(client.Device()) == 0) {
          throw ToolError("the scaling record is written only while the secondary client is active (see 'active-client')");
        }
        throw ToolError("the adapter is not working (stopped or asleep): slot 10 refuses");
      }
      std::vector<std::uint8_t> answer;
      for (std::uint32_t word : {record.DesktopWidth, record.DesktopHeight, record.DisplayWidth, record.DisplayHeight,
                                 record.Kept4, record.Kept5, record.ScalingEnabled}) {
        sim::PutLe32(answer, word);
      }
      return answer;
    }
    case ClientOp::Power: {
      // Any nonzero byte switches the output on.
      const bool on = cursor.U8() != 0;
      RequireGate(client, role, secondary);
      if (!table.SetDisplayPower(client.Device(), on)) throw ToolError(fmt::format("the {} table refused", role));
      return {};
    }
    case ClientOp::Start:
      RequireGate(client, role, secondary);
      RequireFrame(client, role);
      if (!client.StartUpdates()) throw ToolError(fmt::format("the {} table did not start the worker", role));
      return {};
    case ClientOp::Palette: {
      const std::vector<std::uint8_t> colours = cursor.Bytes(sim::kColorTableBytes);
      RequireGate(client, role, secondary);
      // The span has a fixed length, so it needs exactly the kColorTableBytes bytes that were just
      // read.
      client.LoadColorTable(std::span<const std::uint8_t, sim::kColorTableBytes>(colours.data(), sim::kColorTableBytes));
      return {};
    }
    case ClientOp::Stop:
      RequireGate(client, role, secondary);
      if (!client.StopUpdates()) {
        throw ToolError(fmt::format("no worker stopped: the {} table stops only a worker the {} client started", role,
                                    role));
      }
      return {};
  }
  // Reached only with a value outside the enum. ClientCallFrom refuses those, but a ClientCall can
  // also be built without it.
  throw ToolError("unknown client operation");
}

}  // namespace tools

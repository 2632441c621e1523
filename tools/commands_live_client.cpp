// `client ACTION ...`: steers one of the machine's display clients through
// its function table (the primary's, or the secondary's with --secondary):
// a mode, drawing into its frame and posting what changed, images, the
// overlay, the source window, the scaling record, display power and
// updates. Every action answers with what the client holds afterwards.
#include <array>
#include <optional>

#include <fmt/format.h>

#include "emulator/png_writer.h"
#include "public/image_request.h"
#include "public/ioctl_codes.h"
#include "sim/client_video.h"
#include "sim/test_clip.h"
#include "tools/client_call.h"
#include "tools/commands.h"
#include "tools/demo_video.h"
#include "tools/json_output.h"
#include "tools/numbers.h"
#include "tools/png_input.h"
#include "tools/request_bytes.h"
#include "tools/tool_error.h"

namespace tools {
namespace {

// The limit for sizes and for the coordinates of --at. It fits a signed 32-bit value, which the
// casts in ParsePoint rely on.
constexpr std::uint32_t kLargestSide = 0x7FFF;
constexpr std::uint32_t kDefaultClipWidth = 320;
constexpr std::uint32_t kDefaultClipHeight = 240;
// Frames count from 0, so --frame accepts 30 values.
constexpr std::uint32_t kLastClipFrame = 29;
constexpr std::size_t kEdidBytes = 128;

// Chosen once in ParseClient and captured by value in each action, so the action still knows its
// client after parsing has ended.
struct Target {
  ClientTarget table;
};

// One round trip: sends the operation with its input bytes and decodes the state the client
// answers with. Operations without parameters leave the input empty. ParseScaling does not use
// this, because its answer is a record of words and not a ClientInfo.
ClientInfo CallClient(Session& session, ClientTarget target, ClientOp op, std::vector<std::uint8_t> input = {}) {
  return DecodeClientInfo(session.channel.Client({target, op, std::move(input)}));
}

std::string ModeWords(const ClientInfo& info) {
  if (info.modeNumber == ClientInfo::kNoMode) return "no mode";
  const auto mode = FindCatalogueMode(info.modeNumber);
  // A number the catalogue does not know is still shown, just without its description.
  return mode ? fmt::format("mode {} ({})", info.modeNumber, ModeText(*mode)) : fmt::format("mode {}", info.modeNumber);
}

// What every action answers: the client, what it did, and what it holds now.
void Report(const Session& session, const ClientInfo& info, const char* action, const std::string& did,
            nlohmann::json fields = nlohmann::json::object()) {
  // The common keys are set after the caller's own, so an action must not use one of these names
  // for a field of its own: the value would be replaced. The role comes from the client's answer
  // and not from the requested target.
  fields["client"] = ClientRoleName(info.role);
  fields["action"] = action;
  // The marker for no mode becomes null, so a JSON reader does not take it for a mode number.
  fields["mode"] = info.modeNumber == ClientInfo::kNoMode ? nlohmann::json() : nlohmann::json(info.modeNumber);
  fields["width"] = info.width;
  fields["height"] = info.height;
  fields["bits_per_pixel"] = info.bitsPerPixel;
  fields["rotation"] = info.rotation;
  fields["updating"] = info.updating;
  fields["active_client"] = info.activeClient;
  Answer(session, fields,
         fmt::format("{} client: {}; {}, desktop {}x{}, updates {}", ClientRoleName(info.role), did, ModeWords(info),
                     info.width, info.height, info.updating ? "on" : "off"));
}

// Sends the edges, not the size: 300x200 at 100,100 goes out as 100, 100, 400, 300. The four
// values take 16 bytes and come first in the input of fill, image, overlay and window. The casts
// keep the bit pattern of a signed coordinate.
std::vector<std::uint8_t> RectangleBytes(const usbdisp::UpdateRectangle& r) {
  return CallInput()
      .Le32(static_cast<std::uint32_t>(r.Left))
      .Le32(static_cast<std::uint32_t>(r.Top))
      .Le32(static_cast<std::uint32_t>(r.Right))
      .Le32(static_cast<std::uint32_t>(r.Bottom))
      .Bytes();
}

// The second vector must be a different one, because a vector cannot insert its own range into
// itself.
void Append(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

// The way back from edges to the form the user types: 100, 100, 400, 300 reads "100,100,300,200".
std::string AreaText(const usbdisp::UpdateRectangle& r) {
  return fmt::format("{},{},{},{}", r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// "WxH", both sides 1..32767.
std::array<std::uint32_t, 2> ParseSize(const std::string& text, const char* what) {
  // Splits at the first x of either case: "320x240" gives 320 and 240. With a second x the rest,
  // such as "2x3" from "1x2x3", goes to ParseNumber in one piece.
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) throw ToolError(fmt::format("{}: '{}' is not WIDTHxHEIGHT", what, text));
  return {static_cast<std::uint32_t>(ParseNumber(text.substr(0, x), 1, kLargestSide)),
          static_cast<std::uint32_t>(ParseNumber(text.substr(x + 1), 1, kLargestSide))};
}

// "X,Y" on the desktop.
std::array<std::int32_t, 2> ParsePoint(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) throw ToolError(fmt::format("--at: '{}' is not X,Y", text));
  // Zero is allowed here, unlike in a size, since 0,0 is the top left corner. The lower bound of 0
  // keeps a picture from starting left of or above the desktop.
  return {static_cast<std::int32_t>(ParseNumber(text.substr(0, comma), 0, kLargestSide)),
          static_cast<std::int32_t>(ParseNumber(text.substr(comma + 1), 0, kLargestSide))};
}

// The colour is packed as 0xRRGGBB, the layout ParseFill takes apart.
struct NamedColour {
  const char* name;
  std::uint32_t rgb;
};
constexpr NamedColour kColours[] = {
    {"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},     {"green", 0x00FF00}, {"blue", 0x0000FF},
    {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF}, {"magenta", 0xFF00FF}, {"grey", 0x808080},
};

// A name, #RRGGBB, RRGGBB or 0xRRGGBB.
std::uint32_t ParseColour(const std::string& text) {
  // Names are tried first and must match exactly, in lower case. None of them consists of six hex
  // digits, so they cannot hide a colour value.
  for (const NamedColour& colour : kColours) {
    if (text == colour.name) return colour.rgb;
  }
  std::string digits = text;
  // The prefixes are cut off before the length test, so "#FF0000", "0xFF0000" and "FF0000" all
  // leave the same six digits.
  if (digits.starts_with('#')) digits = digits.substr(1);
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits = digits.substr(2);
  // Exactly six hex digits keep the value within 0xFFFFFF and leave std::stoul nothing to reject.
  // Without this test it would also accept signs and leading spaces and would stop quietly at the
  // first wrong character.
  const bool hex = digits.size() == 6 && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (!hex) throw ToolError(fmt::format("'{}' is not a colour (a name such as red, or #RRGGBB)", text));
  return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

// The PNG's pixels, checked when the command is parsed and read when it runs.
emu::Image ReadPicture(const std::string& path) {
  const std::optional<emu::Image> picture = emu::ReadPngFile(path);
  // A file that was fine during parsing can be gone or changed when the action runs, so the read
  // can still fail here.
  if (!picture) throw FileError(fmt::format("cannot read the PNG '{}'", path));
  return *picture;
}

// Three 32-bit words, width, height and format, go before the pixels, which makes a 12-byte
// header. No length field is sent.
std::vector<std::uint8_t> PictureBytes(const sim::ClientImage& image) {
  std::vector<std::uint8_t> bytes = CallInput().Le32(image.width).Le32(image.height).Le32(image.format).Bytes();
  Append(bytes, image.pixels);
  return bytes;
}

// The image format that lays pixels out as a desktop of this depth does.
std::uint32_t FrameFormat(std::uint32_t bitsPerPixel) {
  // The depth is that of the client's current desktop, known only once the client has been asked,
  // so this error comes while the action runs and not during parsing. 8-bit desktops end in the
  // default branch.
  switch (bitsPerPixel) {
    case 16:
      return usbdisp::kImageFormatRgb565;
    case 24:
      return usbdisp::kImageFormatBgr24;
    case 32:
      return usbdisp::kImageFormatBgrx32;
    default:
      throw ToolError(fmt::format("pictures are drawn on 16, 24 or 32-bit desktops; this one has {} bits",
                                  bitsPerPixel));
  }
}

using ActionParser = Action (*)(Arguments& arguments, Target target);

Action ParseInfo(Arguments& arguments, Target target) {
  arguments.Expect(0, 0);
  return [target](Session& session) {
    const ClientInfo info = CallClient(session, target.table, ClientOp::Info);
    // The client is asked first and the answer tells whether it exists. The role for the message
    // comes from the same answer.
    if (!info.present) throw ToolError(fmt::format("the machine has no {} display client", ClientRoleName(info.role)));
    Report(session, info, "info",
           fmt::format("{}-bit desktop, rotation {}, active client {}", info.bitsPerPixel, info.rotation,
                       info.activeClient));
  };
}

Action ParseSetMode(Arguments& arguments, Target target) {
  arguments.Expect(1, 1);
  const ModeChoice choice = ParseModeChoice(arguments[0]);
  return [target, choice](Session& session) {
    // The EDID for a preferred mode comes from the driver's control code, while the mode itself is
    // set through the client's table. As in the set-mode command of the display group, the EDID is
    // read only if ResolveMode calls the function.
    const CatalogueMode mode =
        ResolveMode(choice, [&] { return Call(session, usbdisp::kIoctlGetEdid, {}, kEdidBytes); });
    // The client gets the catalogue number alone, as one 32-bit word.
    const ClientInfo info = CallClient(session, target.table, ClientOp::SetMode, CallInput().Le32(mode.number).Bytes());
    Report(session, info, "set-mode", "set the mode through slot 1");
  };
}

Action ParseFill(Arguments& arguments, Target target) {
  arguments.Expect(2, 2);
  const usbdisp::UpdateRectangle area = ParseArea(arguments[0], "the area");
  const std::uint32_t rgb = ParseColour(arguments[1]);
  return [target, area, rgb](Session& session) {
    std::vector<std::uint8_t> input = RectangleBytes(area);
    // The colour follows the 16 bytes of the area as red, green and blue, one byte each: 0xFF8000
    // is sent as FF 80 00, whatever the depth of the desktop.
    Append(input, CallInput().Byte(rgb >> 16).Byte(rgb >> 8).Byte(rgb).Bytes());
    const ClientInfo info = CallClient(session, target.table, ClientOp::Fill, input);
    Report(session, info, "fill", fmt::format("filled {} with #{:06x} and posted it", AreaText(area), rgb),
           {{"area", AreaText(area)}, {"colour", fmt::format("#{:06x}", rgb)}});
  };
}

Action ParseShow(Arguments& arguments, Target target) {
  // The default is given as text so that it takes the same path through ParsePoint as a typed
  // value.
  const std::string at = arguments.TakeOption("--at").value_or("0,0");
  arguments.Expect(1, 1);
  const std::string path = arguments[0];
  // Checked while parsing, so an unsuitable file can be reported before any action has run.
  CheckPngFitsTheScreen(path);
  const std::array<std::int32_t, 2> origin = ParsePoint(at);
  return [target, path, origin](Session& session) {
    // The client's depth is needed before the picture can be converted, because the pixels sent
    // must be laid out like its frame.
    const ClientInfo before = CallClient(session, target.table, ClientOp::Info);
    const emu::Image picture = ReadPicture(path);
    const sim::ClientImage pixels = sim::ImageFromRgb(picture.rgb.data(), picture.width, picture.height,
                                                      FrameFormat(before.bitsPerPixel));
    // Right and bottom lie one past the last pixel: a 200x100 picture at 10,20 covers 10, 20, 210,
    // 120. The area takes the picture's own size, so nothing is scaled.
    const usbdisp::UpdateRectangle area = {origin[0], origin[1], origin[0] + static_cast<std::int32_t>(picture.width),
                                           origin[1] + static_cast<std::int32_t>(picture.height)};
    const DrawnArea drawn{area.Left, area.Top, area.Right, area.Bottom, pixels.pixels};
    // DrawInput takes a list of areas; the span makes a list of one. The answer is dropped, since
    // the Settle call below supplies the state to report.
    CallClient(session, target.table, ClientOp::Draw, DrawInput(before.bitsPerPixel, std::span(&drawn, 1)));
    // A drawing call does not wait for the worker; a command does, as the other actions do.
    const ClientInfo info = CallClient(session, target.table, ClientOp::Settle);
    Report(session, info, "show", fmt::format("drew {} at {} and posted it", path, AreaText(area)),
           {{"file", path}, {"area", AreaText(area)}});
  };
}

Action ParseImage(Arguments& arguments, Target target) {
  const std::optional<std::string> at = arguments.TakeOption("--at");
  arguments.Expect(1, 1);
  // An image is scaled into its area, so both position and size are needed and there is no
  // sensible default as there is for show.
  if (!at) throw ToolError("--at X,Y,W,H is required: where the image goes");
  const std::string path = arguments[0];
  CheckPngFitsTheScreen(path);
  const usbdisp::UpdateRectangle destination = ParseArea(*at, "--at");
  return [target, path, destination](Session& session) {
    const emu::Image picture = ReadPicture(path);
    // The format is fixed at 32 bits and travels in the picture's header, so the client need not
    // be asked for its depth first.
    const sim::ClientImage image =
        sim::ImageFromRgb(picture.rgb.data(), picture.width, picture.height, usbdisp::kImageFormatBgrx32);
    // The input is the destination area, then the picture's header, then its pixels.
    std::vector<std::uint8_t> input = RectangleBytes(destination);
    Append(input, PictureBytes(image));
    const ClientInfo info = CallClient(session, target.table, ClientOp::Image, input);
    Report(session, info, "image",
           fmt::format("posted {} ({}x{}) to {} through slot 14", path, picture.width, picture.height,
                       AreaText(destination)),
           {{"file", path}, {"area", AreaText(destination)}});
  };
}

Action ParseOverlay(Arguments& arguments, Target target) {
  const std::optional<std::string> clip = arguments.TakeOption("--clip");
  const std::optional<std::string> format = arguments.TakeOption("--format");
  const std::optional<std::string> size = arguments.TakeOption("--size");
  const std::optional<std::string> frameWord = arguments.TakeOption("--frame");
  arguments.Expect(1, 1);
  // The word "off" must be caught before the first argument is parsed as an area.
  if (arguments[0] == "off") {
    return [target](Session& session) {
      Report(session, CallClient(session, target.table, ClientOp::OverlayOff), "overlay", "switched the overlay off",
             {{"overlay", false}});
    };
  }
  const usbdisp::UpdateRectangle window = ParseArea(arguments[0], "the window");
  // A picture brings its own size and format and has a single frame, so these options have no
  // meaning beside it.
  if (clip && (format || size || frameWord)) throw ToolError("--clip shows a picture: --format, --size and --frame are for the generated clip");
  // The whole input is built while parsing and the action only sends it. The area comes first,
  // then a word that names the kind of source, then the data of that source.
  std::vector<std::uint8_t> input = RectangleBytes(window);
  std::string shown;
  if (clip) {
    CheckPngFitsTheScreen(*clip);
    // Unlike in show and image, the pixels are read during parsing and carried by the action, so a
    // later change to the file has no effect.
    const emu::Image picture = ReadPicture(*clip);
    const sim::ClientImage surface =
        sim::ImageFromRgb(picture.rgb.data(), picture.width, picture.height, usbdisp::kImageFormatBgrx32);
    Append(input, CallInput().Le32(kOverlayPicture).Bytes());
    Append(input, PictureBytes(surface));
    shown = fmt::format("{} ({}x{})", *clip, picture.width, picture.height);
  } else {
    // Yuy2 applies when --format is missing; otherwise ParseClipFormat stores its result in this
    // variable.
    sim::ClipFormat clipFormat = sim::ClipFormat::Yuy2;
    if (format && !sim::ParseClipFormat(format->c_str(), &clipFormat)) {
      throw ToolError(fmt::format("--format: '{}' is not 565, 24, 32 or yuv", *format));
    }
    // Without --size the clip is 320x240. The size is that of the source; the window keeps its
    // own.
    const auto sides = size ? ParseSize(*size, "--size") : std::array{kDefaultClipWidth, kDefaultClipHeight};
    const std::uint32_t frame = frameWord ? static_cast<std::uint32_t>(ParseNumber(*frameWord, 0, kLastClipFrame)) : 0;
    Append(input, CallInput()
                      .Le32(kOverlayGeneratedClip)
                      .Le32(static_cast<std::uint32_t>(clipFormat))
                      .Le32(sides[0])
                      .Le32(sides[1])
                      .Le32(frame)
                      .Bytes());
    shown = fmt::format("frame {} of a generated {}x{} {} clip", frame, sides[0], sides[1],
                        sim::ClipFormatName(clipFormat));
  }
  // Input and description are captured by value, because the parser's locals are gone when the
  // action runs.
  return [target, input, window, shown](Session& session) {
    const ClientInfo info = CallClient(session, target.table, ClientOp::Overlay, input);
    Report(session, info, "overlay", fmt::format("overlay window {} shows {}", AreaText(window), shown),
           {{"overlay", true}, {"area", AreaText(window)}, {"source", shown}});
  };
}

Action ParseWindow(Arguments& arguments, Target target) {
  arguments.Expect(3, 3);
  const usbdisp::UpdateRectangle window = ParseArea(arguments[0], "the window");
  const auto source = ParseSize(arguments[1], "the source size");
  const auto display = ParseSize(arguments[2], "the display size");
  return [target, window, source, display](Session& session) {
    std::vector<std::uint8_t> input = RectangleBytes(window);
    // Four words for the window are followed by source width and height, then display width and
    // height: 32 bytes in all. The order must match what the client decodes, since the words carry
    // no labels.
    Append(input, CallInput().Le32(source[0]).Le32(source[1]).Le32(display[0]).Le32(display[1]).Bytes());
    const ClientInfo info = CallClient(session, target.table, ClientOp::Window, input);
    Report(session, info, "window",
           fmt::format("window {} of a {}x{} source on a {}x{} display through slot 17", AreaText(window), source[0],
                       source[1], display[0], display[1]),
           {{"area", AreaText(window)},
            {"source", {source[0], source[1]}},
            {"display", {display[0], display[1]}}});
  };
}

Action ParseScaling(Arguments& arguments, Target target) {
  const bool off = arguments.TakeFlag("--off");
  arguments.Expect(0, 2);
  // The record is read with no sizes and written with two; a single size would leave half of it
  // open. Expect cannot say "none or two", so the middle case is refused here.
  if (arguments.Size() == 1) throw ToolError("usage: client scaling [DESKTOPWxH DISPLAYWxH [--off]]");
  // Left empty, this asks for a read. The action also uses its emptiness to report whether it read
  // or wrote.
  std::vector<std::uint8_t> input;
  if (arguments.Size() == 2) {
    const auto desktop = ParseSize(arguments[0], "the desktop size");
    const auto display = ParseSize(arguments[1], "the display size");
    // Seven words in the order of the answer below: desktop, display, two zeros for the values
    // reported as kept, and the enable word. For 1024x768 on 800x600 without --off they are 1024,
    // 768, 800, 600, 0, 0, 1.
    input = CallInput().Le32(desktop[0]).Le32(desktop[1]).Le32(display[0]).Le32(display[1]).Le32(0).Le32(0)
                .Le32(off ? 0 : 1).Bytes();
  } else if (off) {
    // The switch only sets the last word of a record being written, so with no sizes there is
    // nothing for it to act on.
    throw ToolError("--off goes with the sizes it writes");
  }
  return [target, input](Session& session) {
    const std::vector<std::uint8_t> words = session.channel.Client({target.table, ClientOp::Scaling, input});
    // The exact size is required before decoding, so the loop below stays within the answer.
    if (words.size() != usbdisp::kScalingRecordWords * 4) {
      throw ToolError(fmt::format("the machine answered {} bytes for the scaling record", words.size()));
    }
    std::array<std::uint32_t, usbdisp::kScalingRecordWords> w{};
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = GetLe32(words, i * 4);
    const char* did = input.empty() ? "read" : "wrote";
    // This answer carries no role and no mode, so Report cannot be used and the client's name is
    // taken from the target.
    Answer(session,
           {{"client", target.table == ClientTarget::Secondary ? "secondary" : "primary"},
            {"action", "scaling"},
            {"written", !input.empty()},
            {"desktop", {w[0], w[1]}},
            {"display", {w[2], w[3]}},
            {"kept", {w[4], w[5]}},
            {"scaling_enabled", w[6]}},
           fmt::format("scaling record ({} through slot 10): desktop {}x{}, display {}x{}, kept {} {}, enabled {}", did,
                       w[0], w[1], w[2], w[3], w[4], w[5], w[6]));
  };
}

Action ParsePower(Arguments& arguments, Target target) {
  arguments.Expect(1, 1);
  if (arguments[0] != "on" && arguments[0] != "off") throw ToolError(fmt::format("'{}' is not on or off", arguments[0]));
  const bool on = arguments[0] == "on";
  return [target, on](Session& session) {
    // The state is sent as a single byte, 1 for on and 0 for off.
    const ClientInfo info = CallClient(session, target.table, ClientOp::Power, CallInput().Byte(on).Bytes());
    Report(session, info, "power", fmt::format("switched the display output {} through slot 13", on ? "on" : "off"),
           {{"display_power", on}});
  };
}

Action ParseStart(Arguments& arguments, Target target) {
  arguments.Expect(0, 0);
  return [target](Session& session) {
    // The updates on or off in the report come from the client's answer, so the line shows the
    // state it holds and not just the request.
    Report(session, CallClient(session, target.table, ClientOp::Start), "start", "started updates on its frame (slot 4)");
  };
}

Action ParseStop(Arguments& arguments, Target target) {
  arguments.Expect(0, 0);
  return [target](Session& session) {
    Report(session, CallClient(session, target.table, ClientOp::Stop), "stop", "stopped updates (slot 5)");
  };
}

struct ClientAction {
  const char* name;
  const char* usage;
  ActionParser parse;
};
// ParseClient searches this table by exact name, and ActionList shows the names in this order. The
// usage text is handed to the action's own Arguments.
constexpr ClientAction kActions[] = {
    {"info", "info", ParseInfo},
    {"set-mode", "set-mode MODE", ParseSetMode},
    {"fill", "fill X,Y,W,H COLOUR", ParseFill},
    {"show", "show FILE.png [--at X,Y]", ParseShow},
    {"image", "image FILE.png --at X,Y,W,H", ParseImage},
    {"overlay", "overlay X,Y,W,H [--format 565|24|32|yuv] [--size WxH] [--frame N] | --clip FILE.png] | overlay off",
     ParseOverlay},
    {"window", "window X,Y,W,H SRCWxSRCH DISPWxDISPH", ParseWindow},
    {"scaling", "scaling [DESKTOPWxH DISPLAYWxH [--off]]", ParseScaling},
    {"power", "power on|off", ParsePower},
    {"start", "start", ParseStart},
    {"stop", "stop", ParseStop},
};

std::string ActionList() {
  std::string text;
  // The separator goes in front of every name but the first, so the list has no trailing comma.
  for (const ClientAction& action : kActions) text += fmt::format("{}{}", text.empty() ? "" : ", ", action.name);
  return text;
}

Action ParseClient(Arguments& arguments) {
  // The flag is taken out before the first word is looked at, so "client --secondary info" finds
  // info as its action.
  const Target target{arguments.TakeFlag("--secondary") ? ClientTarget::Secondary : ClientTarget::Primary};
  if (arguments.Size() == 0) throw ToolError(fmt::format("an action is missing: {}", ActionList()));
  for (const ClientAction& action : kActions) {
    if (arguments[0] != action.name) continue;
    const auto rest = arguments.From(1);
    // The action gets its own Arguments without its name, so its Expect counts and indexes start
    // at its first parameter.
    Arguments words(action.usage, std::vector<std::string>(rest.begin(), rest.end()));
    try {
      // Only parsing happens inside this try block. An error thrown later, when the returned
      // action runs, does not get the action's name in front.
      return action.parse(words, target);
    } catch (const FileError& error) {
      // Rethrown as a FileError, so that callers can still tell trouble with a file from a wrong
      // word.
      throw FileError(fmt::format("{}: {}", action.name, error.what()));
    } catch (const ToolError& error) {
      throw ToolError(fmt::format("{}: {}", action.name, error.what()));
    }
  }
  throw ToolError(fmt::format("'{}' is not an action of client ({})", arguments[0], ActionList()));
}

// Kept by hand beside kActions: a new action needs an entry there to work and a line here to
// appear in this text.
constexpr char kDetails[] =
    "actions (each through the client's own table; --secondary for the secondary client's):\n"
    "  info                                   what the client holds: mode, desktop, updates\n"
    "  set-mode MODE                          slot 1, and a frame for the mode\n"
    "  fill X,Y,W,H COLOUR                    draw into the frame (a name or #RRGGBB), post it (slot 6)\n"
    "  show FILE.png [--at X,Y]               draw a picture into the frame, post it (slot 6)\n"
    "  image FILE.png --at X,Y,W,H            an image scaled into the area (slot 14)\n"
    "  overlay X,Y,W,H [--format F] [--size WxH] [--frame N]\n"
    "                                         a generated clip's frame in an overlay window (slot 11)\n"
    "  overlay X,Y,W,H --clip FILE.png        a picture in the overlay window; 'overlay off' hides it\n"
    "  window X,Y,W,H SRCWxSRCH DISPWxDISPH   the part of the desktop shown (secondary slot 17)\n"
    "  scaling [DESKTOPWxH DISPLAYWxH [--off]]  read or write the scaling record (slot 10)\n"
    "  power on|off                           the display output (slot 13)\n"
    "  start, stop                            updates from the client's frame (slots 4 and 5)\n";

// All actions share this one entry; ParseClient picks the action. The sixth value adds the longer
// text.
constexpr CommandEntry kCommands[] = {
    {"client", "client ACTION [ARGS] [--secondary] [--json]",
     "steer a display client through its table: set-mode, fill, show, image, overlay, window, ...", ParseClient,
     "client set-mode 1024x768 -- client start -- client fill 100,100,300,200 red -- screenshot shot.png", kDetails},
};

}  // namespace

// The span refers to an array with static storage and so outlives the call.
std::span<const CommandEntry> ClientCallCommands() { return kCommands; }

}  // namespace tools

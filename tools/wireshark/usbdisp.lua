-- Wireshark and tshark dissector for the USB display adapter's protocol, as
-- `usbdisp --pcap` captures it (USBPcap, bulk endpoints 0x03 commands, 0x81
-- replies, 0x02 pixel data).
--   tshark -X lua_script:build/share/wireshark/usbdisp.lua -2 -r capture.pcap -Y usbdisp
-- or copy the file into the personal Lua plugins folder (tshark -G folders).
--
-- Command packets are named with their fields (registers and values, the
-- register block and list, colour table, EDID and configuration reads and
-- writes, the data pipe time-out, and the I2C master's commands, which are
-- register accesses to 0xFCE0..0xFCE4). Replies on 0x81 are matched to the
-- request they answer, in order. On the data pipe a pixel-rectangle header
-- is decoded (its address also as x,y of the mode set last in the capture)
-- and the transfers carrying its pixels point back to it. Matching needs
-- the capture read in order from its start: use -2 for the links both ways.

local usbdisp = Proto("usbdisp", "USB display adapter")

local COMMAND_ENDPOINT = 0x03
local REPLY_ENDPOINT = 0x81
local DATA_ENDPOINT = 0x02
local BULK = 3
local COMPLETION = 1  -- USBPcap's info bit: the record going up to the host
local HEADER_BYTES = 21
local MODE_WIDTH_LOW = 0xFC36
local MODE_WIDTH_HIGH = 0xFC37
local I2C_DATA = 0xFCE3
local I2C_COMMAND_STATUS = 0xFCE4

local opcodes = {
  [0x02] = "Register write",
  [0x04] = "Register block write",
  [0x05] = "Register read",
  [0x0A] = "Colour table",
  [0x11] = "Pixel rectangle",
  [0x22] = "Register list write",
  [0x23] = "EDID read",
  [0x24] = "Configuration write",
  [0x25] = "Configuration read",
  [0x26] = "Command 0x26",
  [0x90] = "Data pipe time-out",
}

local registers = {
  [0xFC36] = "ModeWidthLow", [0xFC37] = "ModeWidthHigh", [0xFC38] = "ModeHeightLow", [0xFC39] = "ModeHeightHigh",
  [0xFC40] = "HorizontalScaleLow", [0xFC41] = "HorizontalScaleHigh", [0xFC42] = "VerticalScaleLow",
  [0xFC43] = "VerticalScaleHigh", [0xFC4B] = "ClockControl", [0xFC6C] = "GpioEnable", [0xFC6D] = "GpioLevel",
  [0xFC6F] = "SyncPolarity", [0xFCB0] = "DisplayControl", [0xFCC4] = "HActiveLow", [0xFCC5] = "HActiveHigh",
  [0xFCC6] = "HBackPorch", [0xFCC7] = "HSyncWidth", [0xFCC8] = "VActiveLow", [0xFCC9] = "VActiveHigh",
  [0xFCCA] = "VBackPorch", [0xFCCB] = "VSyncWidth", [0xFCCC] = "VTotalLow", [0xFCCD] = "VTotalHigh",
  [0xFCCE] = "HTotalLow", [0xFCCF] = "HTotalHigh", [0xFCE0] = "I2cPrescaleLow", [0xFCE1] = "I2cPrescaleHigh",
  [0xFCE2] = "I2cControl", [0xFCE3] = "I2cData", [0xFCE4] = "I2cCommandStatus", [0xFCF5] = "ClockRangeBits",
  [0xFB62] = "OverlayAddress0", [0xFB63] = "OverlayAddress1", [0xFB64] = "OverlayAddress2",
  [0xFB65] = "OverlayAddressSelect",
}

local formats = {
  [0x00] = "24-bit (8-bit indices in an 8-bit mode)",
  [0x04] = "16-bit 5-6-5",
  [0x0E] = "32-bit",
  [0x08] = "format number 1",
  [0x8A] = "format number 4",
  [0x96] = "format number 7",
}

local i2c_commands = {
  [0x90] = "start, transmit",
  [0x10] = "transmit",
  [0x50] = "transmit, stop",
  [0x40] = "stop",
  [0x20] = "receive, acknowledge",
  [0x68] = "receive, no acknowledge, stop",
}

local f = {
  opcode = ProtoField.uint8("usbdisp.opcode", "Opcode", base.HEX, opcodes),
  reg = ProtoField.uint16("usbdisp.reg", "Register", base.HEX),
  reg_name = ProtoField.string("usbdisp.reg_name", "Register name"),
  value = ProtoField.uint8("usbdisp.value", "Value", base.HEX),
  count = ProtoField.uint8("usbdisp.count", "Count", base.DEC),
  entry = ProtoField.string("usbdisp.entry", "Register entry"),
  colour_table = ProtoField.bytes("usbdisp.colour_table", "Colour table"),
  config_index = ProtoField.uint8("usbdisp.config.index", "First configuration word", base.DEC),
  config_count = ProtoField.uint8("usbdisp.config.count", "Configuration words", base.DEC),
  config_word = ProtoField.uint16("usbdisp.config.word", "Configuration word", base.HEX),
  timeout = ProtoField.uint32("usbdisp.timeout", "Data pipe time-out", base.HEX),
  i2c = ProtoField.string("usbdisp.i2c", "I2C"),
  address = ProtoField.uint24("usbdisp.rect.address", "Frame-memory address", base.DEC),
  x = ProtoField.uint32("usbdisp.rect.x", "X", base.DEC),
  y = ProtoField.uint32("usbdisp.rect.y", "Y", base.DEC),
  mode_width = ProtoField.uint16("usbdisp.rect.mode_width", "Mode width the address is read with", base.DEC),
  src_width = ProtoField.uint16("usbdisp.rect.src_width", "Source width", base.DEC),
  src_height = ProtoField.uint16("usbdisp.rect.src_height", "Source height", base.DEC),
  dst_width = ProtoField.uint16("usbdisp.rect.dst_width", "Destination width", base.DEC),
  dst_height = ProtoField.uint16("usbdisp.rect.dst_height", "Destination height", base.DEC),
  hscale = ProtoField.uint16("usbdisp.rect.hscale", "Horizontal scale (2.14)", base.HEX),
  vscale = ProtoField.uint16("usbdisp.rect.vscale", "Vertical scale (2.14)", base.HEX),
  format = ProtoField.uint8("usbdisp.rect.format", "Format", base.HEX, formats),
  byte_count = ProtoField.uint24("usbdisp.rect.bytes", "Pixel bytes", base.DEC),
  pixels = ProtoField.bytes("usbdisp.pixels", "Pixels"),
  pixels_of = ProtoField.framenum("usbdisp.pixels.header_in", "Header in frame"),
  pixels_offset = ProtoField.uint32("usbdisp.pixels.offset", "Offset in the rectangle", base.DEC),
  pixels_in = ProtoField.framenum("usbdisp.rect.pixels_in", "Pixels end in frame"),
  reply_in = ProtoField.framenum("usbdisp.reply_in", "Reply in frame"),
  reply_to = ProtoField.framenum("usbdisp.reply_to", "Request in frame"),
  reply_value = ProtoField.uint8("usbdisp.reply.value", "Register value", base.HEX),
  reply_bytes = ProtoField.bytes("usbdisp.reply.bytes", "Reply"),
  edid = ProtoField.bytes("usbdisp.edid", "EDID base block"),
  data = ProtoField.bytes("usbdisp.data", "Data (no pixel rectangle)"),
}
usbdisp.fields = f

local ex_unanswered = ProtoExpert.new("usbdisp.unanswered", "A reply no request asked for", expert.group.SEQUENCE,
  expert.severity.WARN)
local ex_short = ProtoExpert.new("usbdisp.short", "Packet shorter than its opcode's layout", expert.group.MALFORMED,
  expert.severity.ERROR)
usbdisp.experts = { ex_unanswered, ex_short }

local usb_transfer_type = Field.new("usb.transfer_type")
local usb_endpoint = Field.new("usb.endpoint_address")
local usb_info = Field.new("usb.irp_info.direction")
local usb_data = Field.new("usb.capdata")

-- What the first, in-order pass learns, kept per frame for every later one.
local state = {}
local frames = {}

local function reset()
  state = {
    mode_width = 0,     -- from the last writes of 0xFC36/0xFC37
    i2c_data = nil,     -- the last byte written to I2cData
    pending = {},       -- requests waiting for their reply, oldest first
    pixels_left = 0,    -- pixel bytes the last header announced and not yet seen
    pixels_header = 0,
    pixels_done = 0,
  }
  frames = {}
end
usbdisp.init = reset
reset()

local function register_text(address)
  local name = registers[address]
  return name and string.format("0x%04X (%s)", address, name) or string.format("0x%04X", address)
end

local function i2c_text(value)
  local what = i2c_commands[value] or string.format("command 0x%02X", value)
  if (value == 0x90 or value == 0x10 or value == 0x50) and state.i2c_data then
    local byte = state.i2c_data
    if value == 0x90 then
      return string.format("%s: address byte 0x%02X (device 0x%02X, %s)", what, byte, math.floor(byte / 2),
        byte % 2 == 1 and "read" or "write")
    end
    return string.format("%s 0x%02X", what, byte)
  end
  return what
end

-- Notes a register write for the state the later packets are read with.
local function note_write(address, value, record)
  if address == MODE_WIDTH_LOW then
    state.mode_width = state.mode_width - state.mode_width % 256 + value
  elseif address == MODE_WIDTH_HIGH then
    state.mode_width = state.mode_width % 256 + value * 256
  elseif address == I2C_DATA then
    state.i2c_data = value
  elseif address == I2C_COMMAND_STATUS then
    record.i2c = i2c_text(value)
  end
end

local function add_register(tree, range, address, value_range, value)
  tree:add(f.reg, range, address)
  if registers[address] then tree:add(f.reg_name, range, registers[address]) end
  if value_range then tree:add(f.value, value_range, value) end
end

local function expect(tree, data, length)
  if data:len() >= length then return true end
  tree:add_proto_expert_info(ex_short)
  return false
end

-- One command packet; returns the Info column's text.
local function command(data, tree, number, first)
  local opcode = data(0, 1):uint()
  tree:add(f.opcode, data(0, 1))
  local record = frames[number]
  if opcode == 0x02 then
    if not expect(tree, data, 6) then return "Register write (short)" end
    local address = data(3, 2):uint()
    local value = data(5, 1):uint()
    add_register(tree, data(3, 2), address, data(5, 1), value)
    if first then note_write(address, value, record) end
    if record.i2c then tree:add(f.i2c, data(3, 3), record.i2c) end
    return string.format("Write %s = 0x%02X%s", register_text(address), value,
      record.i2c and (" (I2C " .. record.i2c .. ")") or "")
  elseif opcode == 0x04 or opcode == 0x22 then
    local count = data(1, 1):uint()
    tree:add(f.count, data(1, 1))
    local block = opcode == 0x04
    local entries = block and math.floor(count / 2) or count
    local step = block and 2 or 3
    local start = block and 3 or 2
    for i = 0, entries - 1 do
      local at = start + i * step
      if at + step > data:len() then
        tree:add_proto_expert_info(ex_short)
        break
      end
      local address = block and (0xFC00 + data(at, 1):uint()) or data(at, 2):uint()
      local value = data(at + step - 1, 1):uint()
      local entry = tree:add(f.entry, data(at, step), string.format("%s = 0x%02X", register_text(address), value))
      add_register(entry, data(at, step - 1), address, data(at + step - 1, 1), value)
      if first then note_write(address, value, record) end
    end
    return string.format("%s: %d registers", opcodes[opcode], entries)
  elseif opcode == 0x05 then
    if not expect(tree, data, 3) then return "Register read (short)" end
    local address = data(1, 1):uint() + data(2, 1):uint() * 256
    add_register(tree, data(1, 2), address)
    if first then table.insert(state.pending, { frame = number, kind = "register", reg = address }) end
    if record.reply_in then tree:add(f.reply_in, record.reply_in) end
    return string.format("Read %s", register_text(address))
  elseif opcode == 0x0A then
    tree:add(f.colour_table, data(1))
    return string.format("Colour table (%d bytes)", data:len() - 1)
  elseif opcode == 0x23 then
    if first then table.insert(state.pending, { frame = number, kind = "edid" }) end
    if record.reply_in then tree:add(f.reply_in, record.reply_in) end
    return "EDID read"
  elseif opcode == 0x24 then
    if not expect(tree, data, 4) then return "Configuration write (short)" end
    local count = data(2, 1):uint()
    tree:add(f.config_index, data(1, 1))
    tree:add(f.config_count, data(2, 1))
    for i = 0, count - 1 do
      if 4 + 2 * i + 2 > data:len() then
        tree:add_proto_expert_info(ex_short)
        break
      end
      tree:add(f.config_word, data(4 + 2 * i, 2))
    end
    return string.format("Configuration write: %d words from index %d", count, data(1, 1):uint())
  elseif opcode == 0x25 then
    if not expect(tree, data, 2) then return "Configuration read (short)" end
    local index = data(1, 1):uint()
    tree:add(f.config_index, data(1, 1))
    if first then table.insert(state.pending, { frame = number, kind = "config", index = index }) end
    if record.reply_in then tree:add(f.reply_in, record.reply_in) end
    return string.format("Configuration read from index %d", index)
  elseif opcode == 0x90 then
    if not expect(tree, data, 8) then return "Data pipe time-out (short)" end
    tree:add(f.timeout, data(4, 4))
    return string.format("Data pipe time-out = 0x%08X", data(4, 4):uint())
  end
  return opcodes[opcode] or string.format("Unknown opcode 0x%02X", opcode)
end

-- One transfer on the reply pipe, matched to the oldest request waiting.
local function reply(data, tree, number, first)
  local record = frames[number]
  if first then
    local request = table.remove(state.pending, 1)
    record.request = request
    if request then
      frames[request.frame].reply_in = number
      if request.kind == "register" and request.reg == I2C_DATA and data:len() >= 1 then
        record.i2c = string.format("received 0x%02X", data(0, 1):uint())
      end
    end
  end
  local request = record.request
  if not request then
    tree:add_proto_expert_info(ex_unanswered)
    tree:add(f.reply_bytes, data)
    return string.format("Reply, %d bytes, to no request", data:len())
  end
  tree:add(f.reply_to, request.frame)
  if request.kind == "register" then
    add_register(tree, data(0, 0), request.reg)
    if data:len() >= 1 then tree:add(f.reply_value, data(0, 1)) end
    local value = data:len() >= 1 and string.format("0x%02X", data(0, 1):uint()) or "nothing"
    if record.i2c then tree:add(f.i2c, data(0, 1), record.i2c) end
    return string.format("Reply: %s = %s%s", register_text(request.reg), value,
      record.i2c and (" (I2C " .. record.i2c .. ")") or "")
  elseif request.kind == "edid" then
    tree:add(f.edid, data(0, math.min(128, data:len())))
    tree:add(f.reply_bytes, data)
    return string.format("Reply: EDID, %d bytes", data:len())
  end
  tree:add(f.config_index, data(0, 0), request.index)
  for i = 0, math.floor(data:len() / 2) - 1 do tree:add(f.config_word, data(2 * i, 2)) end
  return string.format("Reply: configuration words from index %d, %d bytes", request.index, data:len())
end

-- One transfer on the data pipe: a header, or pixels of the last one.
local function pixel_data(data, tree, number, first)
  local record = frames[number]
  if first then
    if state.pixels_left > 0 then
      record.pixels = { header = state.pixels_header, offset = state.pixels_done }
      local taken = math.min(state.pixels_left, data:len())
      state.pixels_left = state.pixels_left - taken
      state.pixels_done = state.pixels_done + taken
      if state.pixels_left == 0 then frames[state.pixels_header].pixels_in = number end
    elseif data:len() == HEADER_BYTES and data(0, 1):uint() == 0x11 then
      record.header = true
      record.mode_width = state.mode_width
      state.pixels_left = data(18, 3):le_uint()
      state.pixels_header = number
      state.pixels_done = 0
    end
  end
  if record.pixels then
    tree:add(f.pixels_of, record.pixels.header)
    tree:add(f.pixels_offset, record.pixels.offset)
    tree:add(f.pixels, data)
    return string.format("Pixels: %d bytes at offset %d of the rectangle in frame %d", data:len(),
      record.pixels.offset, record.pixels.header)
  end
  if not record.header then
    tree:add(f.data, data)
    return string.format("Data, %d bytes (no pixel rectangle)", data:len())
  end
  tree:add(f.opcode, data(0, 1))
  local address = data(1, 3):le_uint()
  tree:add_le(f.address, data(1, 3))
  local position = ""
  if address == 0 then
    tree:add(f.x, data(1, 3), 0)
    tree:add(f.y, data(1, 3), 0)
    position = " at (0,0)"
  elseif record.mode_width > 0 then
    local pitch = record.mode_width * 3
    local x = math.floor((address % pitch) / 3)
    local y = math.floor(address / pitch)
    tree:add(f.x, data(1, 3), x)
    tree:add(f.y, data(1, 3), y)
    tree:add(f.mode_width, data(1, 3), record.mode_width)
    position = string.format(" at (%d,%d)", x, y)
  end
  tree:add_le(f.src_width, data(5, 2))
  tree:add_le(f.src_height, data(7, 2))
  tree:add_le(f.dst_width, data(9, 2))
  tree:add_le(f.dst_height, data(11, 2))
  tree:add_le(f.hscale, data(13, 2))
  tree:add_le(f.vscale, data(15, 2))
  tree:add(f.format, data(17, 1))
  tree:add_le(f.byte_count, data(18, 3))
  if record.pixels_in then tree:add(f.pixels_in, record.pixels_in) end
  local sw, sh = data(5, 2):le_uint(), data(7, 2):le_uint()
  local dw, dh = data(9, 2):le_uint(), data(11, 2):le_uint()
  local size = string.format("%dx%d", sw, sh)
  if sw ~= dw or sh ~= dh then size = size .. string.format(" scaled to %dx%d", dw, dh) end
  local format = formats[data(17, 1):uint()] or string.format("format 0x%02X", data(17, 1):uint())
  return string.format("Pixel rectangle %s%s, %s, %d bytes", size, position, format, data(18, 3):le_uint())
end

function usbdisp.dissector(tvb, pinfo, tree)
  local kind = usb_transfer_type()
  if not kind or kind.value ~= BULK then return end
  local endpoint = usb_endpoint().value
  local completion = usb_info().value == COMPLETION
  local payload = usb_data()
  -- OUT data rides in the submit, IN data in the completion.
  if not payload or completion ~= (endpoint == REPLY_ENDPOINT) then return end
  local data = payload.range
  local number = pinfo.number
  local first = not pinfo.visited
  if first then frames[number] = {} end
  if not frames[number] then return end  -- a frame read out of order on a later pass
  local subtree = tree:add(usbdisp, data)
  local text
  if endpoint == COMMAND_ENDPOINT then
    text = command(data, subtree, number, first)
  elseif endpoint == REPLY_ENDPOINT then
    text = reply(data, subtree, number, first)
  elseif endpoint == DATA_ENDPOINT then
    text = pixel_data(data, subtree, number, first)
  else
    return
  end
  subtree:append_text(": " .. text)
  pinfo.cols.protocol = "USBDISP"
  pinfo.cols.info = text
end

register_postdissector(usbdisp)

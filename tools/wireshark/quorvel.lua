-- quorvel.lua: Wireshark dissector (4.0 Lua API) of Quorvel session recordings.
--
-- A recording is a pcapng file whose interface has link type 147 (USER0); every packet is
-- one frame exactly as it went over the serial line, tool to module (request) or module to
-- tool (reply). Use it with
--     wireshark -X lua_script:tools/wireshark/quorvel.lua RECORDING.pcapng
--     tshark -X lua_script:tools/wireshark/quorvel.lua -r RECORDING.pcapng -V
-- or copy it into ~/.local/lib/wireshark/plugins/.
--
-- Direction: the epb_flags option of each packet (bits 0-1: 1 inbound, 2 outbound).
-- Wireshark 4.0 turns it into pinfo.p2p_dir before any dissector runs (1 = received =
-- inbound, 0 = sent = outbound, -1 = no flags); frame.packet_flags_direction holds the
-- raw bits and is read when p2p_dir says nothing.
-- Line events (port opened, speed changed, port closed, hang-up, read error) come on an
-- interface of link type 148 (USER1) as a short UTF-8 text each.
-- Requests are linked to their replies (quorvel.response_in / quorvel.response_to, and
-- quorvel.response_time); use tshark -2 so that requests without a reply are flagged too.
-- Statistics per command: tshark -2 -q -X lua_script:quorvel.lua -r FILE -z quorvel,stat
-- Masked secrets: the packet comment "masked A..B[, C..D]" (frame.comment) names the
-- frame bytes [A, B) that were replaced by '*' before recording: a password field, or
-- a user record (DownloadUser reply, UploadUser request) but for its authority, ID, time
-- stamp and format tag.
--
-- The catalogue below (command names, result texts, short-frame codes, log events) is
-- written by the program quorvel-lua-catalogue from the tool's own tables. After a change
-- of those tables, refresh it with
--     cmake --build <build folder> --target quorvel-lua-catalogue-refresh
-- The test wireshark_catalogue_in_sync fails while the block here differs.

-- BEGIN GENERATED CATALOGUE
-- Made by quorvel-lua-catalogue from the tool's tables (src/protocol/catalogue.cpp,
-- src/files/log_file.cpp).
-- Do not edit by hand: see the refresh note at the top of this file.
local catalogue = {
  -- Command code -> name; "" for codes the tool routes but never names.
  commands = {
    [0x01] = "Open",
    [0x02] = "Close",
    [0x03] = "",
    [0x04] = "GetVersion",
    [0x05] = "GetProductCode",
    [0x11] = "Verify",
    [0x12] = "Identify",
    [0x15] = "InstantMatch",
    [0x16] = "GetTemplate",
    [0x17] = "Cancel",
    [0x18] = "InstantVerify",
    [0x19] = "InstantIdentify",
    [0x1A] = "SetAutoOn",
    [0x1B] = "AutoIdentifyResult",
    [0x20] = "",
    [0x21] = "",
    [0x22] = "DeleteUser",
    [0x23] = "DeleteAll",
    [0x24] = "SetAuthority",
    [0x25] = "",
    [0x26] = "LeaveMasterMode",
    [0x27] = "SetMasterPassword",
    [0x28] = "",
    [0x29] = "",
    [0x2A] = "",
    [0x2B] = "ReadCustomData",
    [0x2C] = "WriteCustomData",
    [0x2D] = "DeleteCustomData",
    [0x2E] = "DeleteMasterPassword",
    [0x2F] = "EnterMasterMode",
    [0x30] = "GetUserList",
    [0x31] = "GetMasterList",
    [0x32] = "GetLogData",
    [0x33] = "RegisterUser",
    [0x34] = "ModifyUser",
    [0x35] = "UploadUser",
    [0x36] = "DownloadUser",
    [0x37] = "DeleteAllLogs",
    [0x38] = "RegisterFingers",
    [0x40] = "SetSensorOption",
    [0x41] = "GetSensorOption",
    [0x42] = "SetSecurityLevel",
    [0x43] = "GetSecurityLevel",
    [0x44] = "SetLatentAdaptive",
    [0x45] = "GetLatentAdaptive",
    [0x46] = "",
    [0x47] = "",
    [0x48] = "SetLogOption",
    [0x49] = "GetLogOption",
    [0x4A] = "SetCapturePeriod",
    [0x4B] = "GetCapturePeriod",
    [0x4C] = "SetSystemOption",
    [0x4D] = "GetSystemOption",
    [0x4E] = "SaveSystemOption",
    [0x4F] = "SetTemplateCount",
    [0x50] = "SetDefaultOption",
    [0x60] = "",
    [0x61] = "FirmwareHexLine",
    [0x62] = "GetStatus",
    [0x63] = "GetImage",
    [0x64] = "FirmwareBlock",
    [0x65] = "SetTime",
    [0x66] = "GetTime",
    [0x67] = "SetOutput",
    [0x68] = "GetProgress",
  },
  -- Result code (Param1 of a reply) -> text.
  results = {
    [1] = "Succeeded!!!",
    [2] = "Failed!!!",
    [3] = "Not Master Mode!!!",
    [4] = "Used ID!!!",
    [5] = "Invalid ID!!!",
    [6] = "DB is full!!!",
    [7] = "Capture Time Out!!!",
    [9] = "Invalid Parameter!!!",
    [10] = "Master record is full!!!",
    [12] = "Sensor Initialize failed!!!",
    [13] = "Canceled!!!",
    [14] = "Different Fingerprint!!!",
    [16] = "Status of device is idle.",
    [17] = "Too Large Data!!!",
    [18] = "Identification Time Out!!!",
    [19] = "DB is not empty!!!",
    [20] = "Wrong Template Mode!!!",
    [21] = "Invalid Data Size!!!",
    [22] = "Invalid Data!!!",
  },
  other_result = "Error!!!",
  -- Short-frame code -> name of the command it reports.
  short_frames = {
    [0x01] = "Open",
    [0x02] = "Close",
    [0x12] = "Identify",
    [0x17] = "Cancel",
    [0x22] = "DeleteUser",
    [0x23] = "DeleteAll",
    [0x26] = "LeaveMasterMode",
    [0x2F] = "EnterMasterMode",
    [0x33] = "RegisterUser",
    [0x62] = "GetStatus",
  },
  -- Event code of a log record -> name; command records (kind 0) use the first
  -- log_command_events of them, timed command records (kind 2) all.
  log_events = {
    [0] = "Enrollment",
    [1] = "Delete Record",
    [2] = "Verification",
    [3] = "Identification",
    [4] = "Min Verification",
    [5] = "Min Identification",
    [6] = "Instant Matching",
    [7] = "Enter Master Mode",
    [8] = "Set Master",
    [9] = "Reset Master",
    [10] = "Delete All",
    [11] = "Change FP",
    [12] = "Change Password",
    [13] = "Add Fingerprint",
    [14] = "Instant Verify",
    [15] = "Instant Identify",
  },
  log_command_events = 11,
  -- ErrorCode of a reply whose request reached the module corrupted.
  corrupted_request_error = 2,
}
-- END GENERATED CATALOGUE

local quorvel = Proto("quorvel", "Quorvel module protocol")

local START_CODE = 0x7E
local SHORT_MARK = 0x5A
local HEADER_SIZE = 25         -- start code and six 32-bit words
local SHORT_SIZE = 6
local DATA_AREA = 65536        -- the most data the tool accepts in one frame
local PASSWORD_SIZE = 16
local LOG_HEADER = 4           -- record count (16 bits) and two unused bytes
local LOG_RECORD = 28
local LIST_HEADER = 4          -- ID count (16 bits) and two unused bytes
local IDENT_ID_SIZE = 10       -- ID text of an identification reply
local IDENT_INDEX_BYTE = 11    -- its template index
local TWO32 = 4294967296

local DIR_UNKNOWN, DIR_INBOUND, DIR_OUTBOUND = 0, 1, 2

-- System option codes (GetSystemOption, SetSystemOption) by the names the Configuration
-- page gives their fields.
local option_names = {
  [0x01] = "Relay", [0x02] = "Log", [0x03] = "Template count", [0x10] = "Wiegand",
  [0x11] = "Site code", [0x17] = "Identify time-out", [0x18] = "Relay time", [0x19] = "Capture period",
  [0x20] = "Brightness", [0x21] = "Gain", [0x22] = "Contrast", [0x28] = "Adaptive capture",
  [0x30] = "Verification level", [0x31] = "Identification level", [0x32] = "Registration quality",
  [0x33] = "Verification quality", [0x38] = "Latent", [0x40] = "Channel 1",
  [0x48] = "Channel 0 speed", [0x49] = "Channel 1 speed", [0x50] = "Capacity", [0x51] = "Full rotate",
  [0x52] = "ID length", [0x53] = "Adaptive count",
}
local function option_name(code)
  return option_names[code] or string.format("Option 0x%02X", code)
end

-- Value strings from the catalogue.
local function command_name(code)
  local name = catalogue.commands[code]
  if name == nil or name == "" then return string.format("Cmd 0x%02X", code) end
  return name
end

local command_vals = {}
for code, name in pairs(catalogue.commands) do command_vals[code] = command_name(code) end
local result_vals = {}
for code, text in pairs(catalogue.results) do result_vals[code] = text end
local short_vals = {}
for code, name in pairs(catalogue.short_frames) do
  short_vals[code] = name ~= "" and name or string.format("Code 0x%02X", code)
end
local event_vals = {}
for code, name in pairs(catalogue.log_events) do event_vals[code] = name end
local timed_events = 0  -- kind-2 records name every event of the table, numbered from 0
while event_vals[timed_events] do timed_events = timed_events + 1 end

local F = {
  direction = ProtoField.uint8("quorvel.direction", "Direction", base.DEC,
    { [0] = "Unknown", [1] = "Inbound (module to tool, reply)", [2] = "Outbound (tool to module, request)" }),
  kind = ProtoField.string("quorvel.kind", "Frame kind"),
  start = ProtoField.uint8("quorvel.start", "Start code", base.HEX),
  command = ProtoField.uint32("quorvel.command", "Command", base.HEX, command_vals),
  command_name = ProtoField.string("quorvel.command_name", "Command name"),
  param1 = ProtoField.uint32("quorvel.param1", "Param1", base.DEC),
  param2 = ProtoField.uint32("quorvel.param2", "Param2", base.DEC),
  datasize = ProtoField.uint32("quorvel.datasize", "DataSize", base.DEC),
  errorcode = ProtoField.uint32("quorvel.errorcode", "ErrorCode", base.DEC),
  header_checksum = ProtoField.uint32("quorvel.header_checksum", "Header checksum", base.HEX),
  header_checksum_status = ProtoField.string("quorvel.header_checksum.status", "Header checksum status"),
  header_checksum_computed = ProtoField.uint32("quorvel.header_checksum.computed", "Computed header checksum", base.HEX),
  data = ProtoField.bytes("quorvel.data", "Data"),
  data_checksum = ProtoField.uint32("quorvel.data_checksum", "Data checksum", base.HEX),
  data_checksum_status = ProtoField.string("quorvel.data_checksum.status", "Data checksum status"),
  data_checksum_computed = ProtoField.uint32("quorvel.data_checksum.computed", "Computed data checksum", base.HEX),
  result = ProtoField.uint32("quorvel.result", "Result", base.DEC, result_vals),
  result_name = ProtoField.string("quorvel.result_name", "Result text"),
  short_code = ProtoField.uint8("quorvel.short.code", "Short frame code", base.HEX, short_vals),
  short_value1 = ProtoField.uint8("quorvel.short.value1", "Value 1", base.DEC),
  short_value2 = ProtoField.uint8("quorvel.short.value2", "Value 2", base.DEC),
  short_sum = ProtoField.uint8("quorvel.short.sum", "Sum", base.HEX),
  short_sum_status = ProtoField.string("quorvel.short.sum.status", "Sum status"),
  missing = ProtoField.uint32("quorvel.missing", "Bytes missing (frame cut short)", base.DEC),
  trailing = ProtoField.bytes("quorvel.trailing", "Bytes after the frame"),
  id = ProtoField.string("quorvel.id", "ID"),
  password = ProtoField.string("quorvel.password", "Password"),
  index = ProtoField.uint8("quorvel.index", "Template index", base.DEC),
  template = ProtoField.bytes("quorvel.template", "Template"),
  time = ProtoField.string("quorvel.time", "Module time"),
  block = ProtoField.uint32("quorvel.block", "Block", base.DEC),
  last_block = ProtoField.uint32("quorvel.last_block", "Last block", base.DEC),
  file_size = ProtoField.uint32("quorvel.firmware.file_size", "Firmware file size", base.DEC),
  count = ProtoField.uint16("quorvel.count", "Count", base.DEC),
  log_record = ProtoField.none("quorvel.log.record", "Log record"),
  log_number = ProtoField.uint32("quorvel.log.number", "Number", base.HEX),
  log_kind = ProtoField.uint8("quorvel.log.kind", "Kind", base.DEC,
    { [0] = "Command", [1] = "Error", [2] = "Command with time" }),
  log_event = ProtoField.uint8("quorvel.log.event", "Event", base.DEC, event_vals),
  log_id = ProtoField.string("quorvel.log.id", "ID"),
  log_value = ProtoField.uint16("quorvel.log.value", "Value", base.DEC),
  log_time = ProtoField.string("quorvel.log.time", "Time"),
  log_error = ProtoField.string("quorvel.log.error", "Error text"),
  masked = ProtoField.string("quorvel.masked", "Masked range"),
  unframed = ProtoField.bytes("quorvel.unframed", "Unframed bytes (between frames: noise, boot text)"),
  cause = ProtoField.string("quorvel.cause", "Sent because of"),
  last_byte = ProtoField.relative_time("quorvel.last_byte", "Last byte after the first"),
  response_in = ProtoField.framenum("quorvel.response_in", "Response in", base.NONE, frametype.RESPONSE),
  response_to = ProtoField.framenum("quorvel.response_to", "Request in", base.NONE, frametype.REQUEST),
  response_time = ProtoField.relative_time("quorvel.response_time", "Time since request"),
  option_code = ProtoField.uint32("quorvel.option.code", "Option", base.HEX, option_names),
  option_name = ProtoField.string("quorvel.option.name", "Option name"),
  option_value = ProtoField.int32("quorvel.option.value", "Option value", base.DEC),
  custom_address = ProtoField.uint32("quorvel.custom.address", "Custom data address", base.DEC),
  custom_size = ProtoField.uint32("quorvel.custom.size", "Custom data size", base.DEC),
  custom_data = ProtoField.bytes("quorvel.custom.data", "Custom data"),
  custom_text = ProtoField.string("quorvel.custom.text", "Custom data as text"),
  record = ProtoField.none("quorvel.record", "User record"),
  record_form = ProtoField.string("quorvel.record.form", "Form"),
  record_tag = ProtoField.uint8("quorvel.record.tag", "Format tag", base.HEX,
    { [0xC1] = "two templates a user", [0xC2] = "four templates a user", [0xC3] = "every finger" }),
  record_length = ProtoField.uint16("quorvel.record.length", "Declared length", base.DEC),
  record_layout = ProtoField.uint8("quorvel.record.layout", "Template layout", base.DEC,
    { [1] = "Module", [2] = "ISO", [3] = "ANSI" }),
  record_authority = ProtoField.uint8("quorvel.record.authority", "Authority", base.DEC,
    { [0] = "User", [1] = "Master" }),
  record_id = ProtoField.string("quorvel.record.id", "ID"),
  record_password = ProtoField.string("quorvel.record.password", "Password"),
  record_slots = ProtoField.uint8("quorvel.record.slots", "Finger slots", base.DEC),
  record_level = ProtoField.uint8("quorvel.record.security_level", "Security level", base.DEC),
  record_time = ProtoField.string("quorvel.record.time", "Enrolment time"),
  record_template = ProtoField.bytes("quorvel.record.template", "Template"),
  record_templates = ProtoField.bytes("quorvel.record.templates", "Templates"),
  record_check = ProtoField.uint8("quorvel.record.check", "Check byte", base.HEX),
  event_text = ProtoField.string("quorvel.event.text", "Line event", base.UNICODE),  -- of quorvel_event
}
local field_list = {}
for _, field in pairs(F) do field_list[#field_list + 1] = field end
quorvel.fields = field_list

local E = {
  no_start = ProtoExpert.new("quorvel.no_start_code", "No start code (0x7E): not a frame",
    expert.group.MALFORMED, expert.severity.ERROR),
  cut_short = ProtoExpert.new("quorvel.cut_short", "Frame cut short",
    expert.group.MALFORMED, expert.severity.ERROR),
  trailing = ProtoExpert.new("quorvel.trailing_bytes", "Bytes after the end of the frame",
    expert.group.MALFORMED, expert.severity.WARN),
  bad_header = ProtoExpert.new("quorvel.header_checksum.bad", "Bad header checksum",
    expert.group.CHECKSUM, expert.severity.ERROR),
  bad_data = ProtoExpert.new("quorvel.data_checksum.bad", "Bad data checksum",
    expert.group.CHECKSUM, expert.severity.ERROR),
  bad_sum = ProtoExpert.new("quorvel.short.sum.bad", "Bad short frame sum",
    expert.group.CHECKSUM, expert.severity.ERROR),
  oversize = ProtoExpert.new("quorvel.oversize", "DataSize beyond the 65536-byte data area",
    expert.group.PROTOCOL, expert.severity.WARN),
  corrupted = ProtoExpert.new("quorvel.corrupted_request", "The module received the request corrupted",
    expert.group.SEQUENCE, expert.severity.WARN),
  bad_bcd = ProtoExpert.new("quorvel.time.bad_bcd", "Time field is not BCD",
    expert.group.PROTOCOL, expert.severity.WARN),
  partial = ProtoExpert.new("quorvel.partial_item", "Item cut by the end of the data",
    expert.group.MALFORMED, expert.severity.WARN),
  masked = ProtoExpert.new("quorvel.masked.note", "Secret bytes (a password, a user record) masked before recording",
    expert.group.COMMENTS_GROUP, expert.severity.NOTE),
  masked_range = ProtoExpert.new("quorvel.masked.bad_range", "Masked range is empty or outside the frame",
    expert.group.COMMENTS_GROUP, expert.severity.WARN),
}
E.no_reply = ProtoExpert.new("quorvel.no_reply", "Request without a reply",
  expert.group.SEQUENCE, expert.severity.WARN)
E.no_request = ProtoExpert.new("quorvel.no_request", "Reply without a request",
  expert.group.SEQUENCE, expert.severity.WARN)
quorvel.experts = { E.no_start, E.cut_short, E.trailing, E.bad_header, E.bad_data, E.bad_sum,
  E.oversize, E.corrupted, E.bad_bcd, E.partial, E.masked, E.masked_range, E.no_reply, E.no_request }

-- Packet fields filled in by the frame dissector; absent on versions that lack them.
local function optional_field(name)
  local ok, field = pcall(Field.new, name)
  if ok then return field end
  return nil
end
local f_comment = optional_field("frame.comment")
local f_flags_direction = optional_field("frame.packet_flags_direction")

-- ---------------------------------------------------------------------------------------
-- Helpers. Every read is checked against the captured length first, so no frame, however
-- short or long, makes the script fail.

local function u8(tvb, off) return tvb(off, 1):uint() end
local function u16(tvb, off) return tvb(off, 2):uint() end
local function u32(tvb, off) return tvb(off, 4):uint() end

-- Sum of n bytes from off, modulo 2^32.
local function byte_sum(tvb, off, n)
  local sum = 0
  local pos, stop = off, off + n
  while pos < stop do
    local chunk = math.min(4096, stop - pos)
    local s = tvb:raw(pos, chunk)
    for i = 1, #s do sum = sum + s:byte(i) end
    pos = pos + chunk
  end
  return sum % TWO32
end

-- The text of a zero-padded field: up to its first zero byte; bytes outside printable
-- ASCII shown as '?'.
local function field_text(tvb, off, n)
  if n <= 0 then return "" end
  local s = tvb:raw(off, n)
  local stop = s:find("\0", 1, true)
  if stop then s = s:sub(1, stop - 1) end
  return (s:gsub("[^\32-\126]", "?"))
end

-- Adds a text field covering [off, off + n) of the data, bounded by the available bytes.
local function add_text(tree, field, tvb, off, n, limit)
  if n <= 0 or off >= limit then return nil end
  local have = math.min(n, limit - off)
  local item = tree:add(field, tvb(off, have), field_text(tvb, off, have))
  if have < n then item:add_proto_expert_info(E.partial, string.format("Field cut: %d of %d bytes", have, n)) end
  return item
end

-- "YYYY-MM-DD hh:mm:ss" of seven BCD bytes, or nil and the hex when a nibble is over 9.
local function bcd_time(tvb, off)
  local d = {}
  local valid = true
  for i = 0, 6 do
    local b = u8(tvb, off + i)
    local hi, lo = math.floor(b / 16), b % 16
    if hi > 9 or lo > 9 then valid = false end
    d[i + 1] = hi * 10 + lo
  end
  if not valid then return nil, tostring(tvb(off, 7):bytes()) end
  return string.format("%02d%02d-%02d-%02d %02d:%02d:%02d", d[1], d[2], d[3], d[4], d[5], d[6], d[7])
end

local function add_time(tree, field, tvb, off, limit)
  if off + 7 > limit then
    if off < limit then
      tree:add(field, tvb(off, limit - off), "(cut)"):add_proto_expert_info(E.partial, "Time cut short")
    end
    return
  end
  local text, hex = bcd_time(tvb, off)
  if text then
    tree:add(field, tvb(off, 7), text)
  else
    tree:add(field, tvb(off, 7), "invalid " .. hex):add_proto_expert_info(E.bad_bcd)
  end
end

-- Length of an ID field followed by other data (a template), when the tool's 10- and
-- 11-byte fields cannot be told apart by DataSize: an ID always ends in a zero byte
-- within its field, so a non-zero byte 10 starts the template.
local function guessed_id_length(tvb, off, n)
  if n > 10 and u8(tvb, off + 10) ~= 0 then return 10 end
  return 11
end

local function add_block_of(tree, tvb, value)
  tree:add(F.block, tvb(9, 4), math.floor(value / 256) % 256)
  tree:add(F.last_block, tvb(9, 4), value % 256)
end

-- ---------------------------------------------------------------------------------------
-- Data of requests (tool to module). `n` is the number of data bytes present from `off`.

local function id_then_password(tree, tvb, off, n, size)
  local idlen = size - PASSWORD_SIZE
  if idlen <= 0 then
    add_text(tree, F.password, tvb, off, size, off + n)
    return
  end
  add_text(tree, F.id, tvb, off, idlen, off + n)
  add_text(tree, F.password, tvb, off + idlen, PASSWORD_SIZE, off + n)
end

local function id_then_template(tree, tvb, off, n, idlen)
  add_text(tree, F.id, tvb, off, idlen, off + n)
  if n > idlen then tree:add(F.template, tvb(off + idlen, n - idlen)) end
end

-- Custom data: the bytes, and their text when they are printable.
local function custom_data(tree, tvb, off, n)
  if n <= 0 then return end
  tree:add(F.custom_data, tvb(off, n))
  local raw = tvb:raw(off, n)
  local text = raw:gsub("%z+$", "")
  if #text > 0 and not text:find("[^\32-\126\t\r\n]") then tree:add(F.custom_text, tvb(off, n), text) end
end

-- Seven packed-BCD bytes that read as a plausible date.
local function is_bcd_date(tvb, off)
  for i = 0, 6 do
    local b = u8(tvb, off + i)
    if math.floor(b / 16) > 9 or b % 16 > 9 then return false end
  end
  local month = math.floor(u8(tvb, off + 2) / 16) * 10 + u8(tvb, off + 2) % 16
  local day = math.floor(u8(tvb, off + 3) / 16) * 10 + u8(tvb, off + 3) % 16
  return month >= 1 and month <= 12 and day >= 1 and day <= 31
end

-- A record's password field, never shown: only whether the recording masked it.
local function record_password(tree, tvb, off, limit)
  if off >= limit then return end
  local have = math.min(PASSWORD_SIZE, limit - off)
  local raw = tvb:raw(off, have)
  local masked = raw:find("^%*+$") ~= nil
  tree:add(F.record_password, tvb(off, have), "********"):append_text(
    masked and " (masked in the recording)" or " (hidden by the dissector)")
end

-- A user record (DownloadUser reply, UploadUser request). The frame does not say the
-- module's family: the form comes from the first byte (0xC1..0xC3 tag the long form, else
-- the short form begins with the authority), and the 11-byte ID field with a time stamp
-- from a valid BCD time where it would be (modules with 10-byte ID fields keep none).
-- The recorder masks everything but the tag, authority, ID and time stamp, so the rest
-- may read as '*'.
local LONG_STAMPED = { password = 16, slots = 32, level = 33, stamp = 40, size = 47, id = 11 }
local LONG_UNSTAMPED = { password = 15, slots = 31, level = 32, size = 38, id = 10 }
local function user_record(tree, tvb, off, n)
  if n <= 0 then return end
  local rec = tree:add(F.record, tvb(off, n))
  local limit = off + n
  local first = u8(tvb, off)
  if first >= 0xC1 and first <= 0xC3 then
    local stamped = n >= 47 and is_bcd_date(tvb, off + 40)
    local h = stamped and LONG_STAMPED or LONG_UNSTAMPED
    rec:add(F.record_form, tvb(off, 1), stamped and "long with time stamp" or "long"):set_generated()
    rec:add(F.record_tag, tvb(off, 1))
    if n < h.size + 1 then
      rec:add_proto_expert_info(E.partial, string.format("Record cut: %d bytes, its header has %d", n, h.size))
    end
    if n >= 3 then rec:add(F.record_length, tvb(off + 1, 2)) end
    if n >= 4 then rec:add(F.record_layout, tvb(off + 3, 1)) end
    if n >= 5 then rec:add(F.record_authority, tvb(off + 4, 1)) end
    add_text(rec, F.record_id, tvb, off + 5, h.id, limit)
    record_password(rec, tvb, off + h.password, limit)
    local slots = 0
    if n > h.slots then rec:add(F.record_slots, tvb(off + h.slots, 1)); slots = u8(tvb, off + h.slots) end
    if n > h.level then rec:add(F.record_level, tvb(off + h.level, 1)) end
    if stamped then add_time(rec, F.record_time, tvb, off + h.stamp, limit) end
    -- Templates, each with its 2-byte length, up to the check byte.
    local pos, stop = off + h.size, limit - 1
    local count = 0
    while count < 2 * math.min(slots, 10) and pos + 2 <= stop do
      local len = u16(tvb, pos)
      if len == 0 or pos + 2 + len > stop then break end
      rec:add(F.record_template, tvb(pos + 2, len))
      pos = pos + 2 + len
      count = count + 1
    end
    if n > h.size then rec:add(F.record_check, tvb(limit - 1, 1)) end
    return
  end
  local stamped = n >= 1 + 11 + PASSWORD_SIZE + 8 and is_bcd_date(tvb, limit - 8)
  local idlen = stamped and 11 or 10
  local tail = PASSWORD_SIZE + (stamped and 8 or 0)
  rec:add(F.record_form, tvb(off, 1), stamped and "short with time stamp" or "short"):set_generated()
  rec:add(F.record_authority, tvb(off, 1))
  add_text(rec, F.record_id, tvb, off + 1, idlen, limit)
  if n < 1 + idlen + tail then
    rec:add_proto_expert_info(E.partial, string.format("Record cut: %d bytes", n))
    return
  end
  local password_at = limit - tail
  if password_at > off + 1 + idlen then
    rec:add(F.record_templates, tvb(off + 1 + idlen, password_at - off - 1 - idlen))
  end
  record_password(rec, tvb, password_at, limit)
  if stamped then
    add_time(rec, F.record_time, tvb, limit - 8, limit)
    rec:add(F.record_level, tvb(limit - 1, 1))
  end
end

local function option_of(tree, tvb, h)
  tree:add(F.option_code, tvb(5, 4))
  tree:add(F.option_name, tvb(5, 4), option_name(h.p1)):set_generated()
end

local request_data = {
  [0x11] = function(tree, tvb, off, n, h)  -- Verify: ID, and a password when Param1 = 1
    if h.p1 == 1 then id_then_password(tree, tvb, off, n, h.size)
    else add_text(tree, F.id, tvb, off, h.size, off + n) end
  end,
  [0x15] = function(tree, tvb, off, n) tree:add(F.template, tvb(off, n)) end,   -- InstantMatch
  [0x18] = function(tree, tvb, off, n) id_then_template(tree, tvb, off, n, 11) end,  -- InstantVerify
  [0x19] = function(tree, tvb, off, n) tree:add(F.template, tvb(off, n)) end,   -- InstantIdentify
  [0x22] = function(tree, tvb, off, n, h) add_text(tree, F.id, tvb, off, h.size, off + n) end,  -- DeleteUser
  [0x24] = function(tree, tvb, off, n, h) add_text(tree, F.id, tvb, off, h.size, off + n) end,  -- SetAuthority
  [0x27] = function(tree, tvb, off, n, h) add_text(tree, F.password, tvb, off, h.size, off + n) end,
  [0x2F] = function(tree, tvb, off, n, h)  -- EnterMasterMode: Param1 says what follows
    if h.p1 == 0 then add_text(tree, F.id, tvb, off, h.size, off + n)
    elseif h.p1 == 1 then id_then_password(tree, tvb, off, n, h.size)
    elseif h.p1 == 2 then add_text(tree, F.password, tvb, off, h.size, off + n)
    elseif h.p1 == 4 then id_then_template(tree, tvb, off, n, guessed_id_length(tvb, off, n)) end
  end,
  [0x33] = function(tree, tvb, off, n, h) id_then_password(tree, tvb, off, n, h.size) end,  -- RegisterUser
  [0x34] = function(tree, tvb, off, n, h)  -- ModifyUser: ID and password, ID alone, or ID and template
    if h.size == 26 or h.size == 27 then id_then_password(tree, tvb, off, n, h.size)
    elseif h.size <= 11 then add_text(tree, F.id, tvb, off, h.size, off + n)
    else id_then_template(tree, tvb, off, n, guessed_id_length(tvb, off, n)) end
  end,
  [0x36] = function(tree, tvb, off, n, h)  -- DownloadUser: an ID when Param1 = 0
    if h.p1 == 0 then add_text(tree, F.id, tvb, off, h.size, off + n) end
  end,
  [0x64] = function(tree, tvb, off, n)  -- FirmwareBlock: file size, then the block's bytes
    if n >= 4 then tree:add(F.file_size, tvb(off, 4)) end
  end,
  [0x65] = function(tree, tvb, off, n) add_time(tree, F.time, tvb, off, off + n) end,  -- SetTime
  [0x2C] = custom_data,   -- WriteCustomData
  [0x35] = user_record,   -- UploadUser
}

-- Header words of requests worth reading.
local request_params = {
  [0x30] = function(tree, tvb, h) tree:add(F.block, tvb(9, 4), h.p2) end,  -- GetUserList: packet asked for
  [0x31] = function(tree, tvb, h) tree:add(F.block, tvb(9, 4), h.p2) end,  -- GetMasterList
  [0x32] = function(tree, tvb, h)  -- GetLogData: types 3 and 4 ask for one packet
    if h.p1 == 3 or h.p1 == 4 then tree:add(F.block, tvb(9, 4), h.p2) end
  end,
  [0x63] = function(tree, tvb, h) tree:add(F.block, tvb(9, 4), h.p2) end,  -- GetImage: block asked for
  [0x64] = function(tree, tvb, h) add_block_of(tree, tvb, h.p2) end,       -- FirmwareBlock
  [0x4D] = option_of,                                                      -- GetSystemOption: P1 the option
  [0x4C] = function(tree, tvb, h)                                          -- SetSystemOption: P1, P2 its value
    option_of(tree, tvb, h)
    if h.p2 then tree:add(F.option_value, tvb(9, 4)) end
  end,
  [0x2B] = function(tree, tvb, h)                                          -- ReadCustomData: address, size
    tree:add(F.custom_address, tvb(5, 4))
    if h.p2 then tree:add(F.custom_size, tvb(9, 4)) end
  end,
  [0x2C] = function(tree, tvb, h)                                          -- WriteCustomData
    tree:add(F.custom_address, tvb(5, 4))
    if h.p2 then tree:add(F.custom_size, tvb(9, 4)) end
  end,
}

-- ---------------------------------------------------------------------------------------
-- Data of replies (module to tool).

local function identification(tree, tvb, off, n)
  add_text(tree, F.id, tvb, off, IDENT_ID_SIZE, off + n)
  if n > IDENT_INDEX_BYTE then tree:add(F.index, tvb(off + IDENT_INDEX_BYTE, 1)) end
end

local function log_record(tree, tvb, off, have)
  local rec = tree:add(F.log_record, tvb(off, have))
  if have < LOG_RECORD then
    rec:add_proto_expert_info(E.partial, string.format("Log record cut: %d of %d bytes", have, LOG_RECORD))
    if have < 5 then return end
  end
  local limit = off + have
  rec:add(F.log_number, tvb(off, 4))
  rec:append_text(string.format(" 0x%X", u32(tvb, off)))
  local kind = u8(tvb, off + 4)
  rec:add(F.log_kind, tvb(off + 4, 1))
  local function event(count)
    if have <= 5 then return end
    local code = u8(tvb, off + 5)
    if code < count then
      rec:add(F.log_event, tvb(off + 5, 1))
      rec:append_text(": " .. (event_vals[code] or "?"))
    end
  end
  if kind == 0 then
    event(catalogue.log_command_events)
    add_text(rec, F.log_id, tvb, off + 6, 9, limit)
    if have >= 18 then rec:add(F.log_value, tvb(off + 16, 2)) end
  elseif kind == 1 then
    rec:append_text(": error")
    add_text(rec, F.log_error, tvb, off + 5, 22, limit)
  elseif kind == 2 then
    event(timed_events)
    if have >= 8 then rec:add(F.log_value, tvb(off + 6, 2)) end
    if have > 8 then add_time(rec, F.log_time, tvb, off + 8, limit) end
    add_text(rec, F.log_id, tvb, off + 16, 10, limit)
  end
end

local function log_data(tree, tvb, off, n)
  if n < 2 then return end
  tree:add(F.count, tvb(off, 2))
  local count = u16(tvb, off)
  local pos = off + LOG_HEADER
  local stop = off + n
  local shown = 0
  while pos < stop and shown < count do
    local have = math.min(LOG_RECORD, stop - pos)
    log_record(tree, tvb, pos, have)
    pos = pos + have
    shown = shown + 1
  end
end

-- A list packet: the ID count, then the IDs, each in a 10- or 11-byte field (the module's
-- ID length, which the recording does not say: read from the packet's size).
local function id_list(tree, tvb, off, n)
  if n < 2 then return end
  tree:add(F.count, tvb(off, 2))
  local count = u16(tvb, off)
  local body = n - LIST_HEADER
  if body <= 0 or count == 0 then return end
  local idlen = 11
  if body % count == 0 and (body / count == 10 or body / count == 11) then idlen = body / count
  elseif body % 11 ~= 0 and body % 10 == 0 then idlen = 10 end
  local ids = math.min(count, math.ceil(body / idlen))
  for i = 0, ids - 1 do
    add_text(tree, F.id, tvb, off + LIST_HEADER + i * idlen, idlen, off + n)
  end
end

local reply_data = {
  [0x12] = identification,  -- Identify
  [0x19] = identification,  -- InstantIdentify
  [0x1B] = identification,  -- AutoIdentifyResult
  [0x30] = id_list,         -- GetUserList
  [0x31] = id_list,         -- GetMasterList
  [0x32] = log_data,        -- GetLogData
  [0x66] = function(tree, tvb, off, n) add_time(tree, F.time, tvb, off, off + n) end,  -- GetTime
  [0x36] = user_record,     -- DownloadUser
  [0x2B] = custom_data,     -- ReadCustomData
  [0x4D] = function(tree, tvb, off, n)  -- GetSystemOption: the option, its value
    if n >= 4 then
      tree:add(F.option_code, tvb(off, 4))
      tree:add(F.option_name, tvb(off, 4), option_name(u32(tvb, off))):set_generated()
    end
    if n >= 8 then tree:add(F.option_value, tvb(off + 4, 4)) end
  end,
  [0x4C] = function(tree, tvb, off, n)  -- SetSystemOption: the option set
    if n >= 4 then
      tree:add(F.option_code, tvb(off, 4))
      tree:add(F.option_name, tvb(off, 4), option_name(u32(tvb, off))):set_generated()
    end
  end,
}

-- Param2 of block replies: block number in bits 8-15, the last block in bits 0-7.
local function block_reply(tree, tvb, h) if h.p1 == 1 then add_block_of(tree, tvb, h.p2) end end
local reply_params = {
  [0x30] = block_reply,
  [0x31] = block_reply,
  [0x32] = block_reply,
  [0x63] = block_reply,  -- GetImage
  [0x64] = function(tree, tvb, h)  -- FirmwareBlock: the block acknowledged
    if h.p1 == 1 then tree:add(F.block, tvb(9, 4), math.floor(h.p2 / 256) % 256) end
  end,
}

-- ---------------------------------------------------------------------------------------
-- Frames

local function direction_of(pinfo)
  local p2p = pinfo.p2p_dir
  if p2p == 1 then return DIR_INBOUND end
  if p2p == 0 then return DIR_OUTBOUND end
  if f_flags_direction then
    local d = f_flags_direction()
    if d and (d.value == DIR_INBOUND or d.value == DIR_OUTBOUND) then return d.value end
  end
  return DIR_UNKNOWN
end

local function result_short_text(code)
  local text = catalogue.results[code] or catalogue.other_result
  return (text:gsub("[!%.]+$", ""))
end

local function cut_short(tree, tvb, missing, info, what)
  missing = math.min(missing, TWO32 - 1)  -- a wild DataSize can announce more than 4 GiB
  local item = tree:add(F.missing, missing)
  item:set_generated()
  tree:add_proto_expert_info(E.cut_short, string.format("%s cut short: %d bytes missing", what, missing))
  info[#info + 1] = "[cut short]"
end

local function trailing(tree, tvb, from, info)
  local len = tvb:len()
  if len > from then
    tree:add(F.trailing, tvb(from, len - from)):add_proto_expert_info(E.trailing,
      string.format("%d bytes after the end of the frame", len - from))
    info[#info + 1] = "[trailing bytes]"
  end
end

local function short_frame(tvb, tree, info)
  local len = tvb:len()
  tree:add(F.kind, tvb(0, math.min(2, len)), "short")
  tree:add(F.start, tvb(0, 1))
  local code, v1, v2
  if len > 2 then
    code = u8(tvb, 2)
    tree:add(F.short_code, tvb(2, 1))
  end
  if len > 3 then v1 = u8(tvb, 3); tree:add(F.short_value1, tvb(3, 1)) end
  if len > 4 then v2 = u8(tvb, 4); tree:add(F.short_value2, tvb(4, 1)) end
  local name = code and (short_vals[code] or string.format("Code 0x%02X", code)) or "?"
  local text = string.format("Short %s", name)
  if code then text = text .. string.format(" (0x%02X)", code) end
  if v1 then text = text .. string.format(" V1=%d", v1) end
  if v2 then text = text .. string.format(" V2=%d", v2) end
  info[#info + 1] = text
  if len >= SHORT_SIZE then
    local sum = u8(tvb, 5)
    local computed = byte_sum(tvb, 0, 5) % 256
    local item = tree:add(F.short_sum, tvb(5, 1))
    if sum == computed then
      tree:add(F.short_sum_status, tvb(5, 1), "good"):set_generated()
    else
      tree:add(F.short_sum_status, tvb(5, 1), "bad"):set_generated()
      item:add_proto_expert_info(E.bad_sum, string.format("Bad short frame sum: 0x%02X, expected 0x%02X", sum, computed))
      info[#info + 1] = "[bad sum]"
    end
    trailing(tree, tvb, SHORT_SIZE, info)
  else
    cut_short(tree, tvb, SHORT_SIZE - len, info, "Short frame")
  end
end

local function full_frame(tvb, tree, pinfo, info, direction)
  local len = tvb:len()
  tree:add(F.kind, tvb(0, 1), "full")
  tree:add(F.start, tvb(0, 1))
  local h = {}
  local words = { "command", "p1", "p2", "size", "error", "checksum" }
  local fields = { F.command, F.param1, F.param2, F.datasize, F.errorcode, F.header_checksum }
  local items = {}
  for i = 1, 6 do
    local off = 1 + (i - 1) * 4
    if off + 4 <= len then
      h[words[i]] = u32(tvb, off)
      items[i] = tree:add(fields[i], tvb(off, 4))
      if i == 1 then
        tree:add(F.command_name, tvb(off, 4), command_name(h.command)):set_generated()
      elseif i == 2 and direction == DIR_INBOUND then
        -- Param1 of a reply is the module's result.
        items[i]:add(F.result, tvb(off, 4)):set_generated()
        items[i]:add(F.result_name, tvb(off, 4), catalogue.results[h.p1] or catalogue.other_result):set_generated()
      end
    end
  end

  info.header = h
  local name = h.command and command_name(h.command) or "Frame"
  local text
  if direction == DIR_INBOUND and h.p1 then
    text = string.format("%s reply %s (%d)", name, result_short_text(h.p1), h.p1)
    if h.error and h.error ~= 0 then text = text .. string.format(" ErrorCode %d", h.error) end
  elseif direction == DIR_INBOUND then
    text = name .. " reply"
  else
    text = name .. (direction == DIR_OUTBOUND and " req" or "")
    if h.p1 then text = text .. string.format(" P1=%d", h.p1) end
    if h.p2 then text = text .. string.format(" P2=%d", h.p2) end
    if h.size then text = text .. string.format(" size %d", h.size) end
  end
  info[#info + 1] = text

  if h.error and h.error ~= 0 and direction == DIR_INBOUND and h.error == catalogue.corrupted_request_error then
    items[5]:add_proto_expert_info(E.corrupted)
  end

  if h.checksum == nil then
    cut_short(tree, tvb, HEADER_SIZE - len, info, "Header")
    return
  end
  local computed = byte_sum(tvb, 1, 20)
  if computed == h.checksum then
    tree:add(F.header_checksum_status, tvb(21, 4), "good"):set_generated()
  else
    tree:add(F.header_checksum_status, tvb(21, 4), "bad"):set_generated()
    tree:add(F.header_checksum_computed, tvb(21, 4), computed):set_generated()
    items[6]:add_proto_expert_info(E.bad_header,
      string.format("Bad header checksum: 0x%08X, expected 0x%08X", h.checksum, computed))
    info[#info + 1] = "[bad header checksum]"
  end

  -- What Param2 carries, under it.
  local params = (direction == DIR_INBOUND and reply_params or direction == DIR_OUTBOUND and request_params or {})[h.command]
  if params then params(items[3], tvb, h) end

  if h.size == 0 then
    trailing(tree, tvb, HEADER_SIZE, info)
    return
  end
  if h.size > DATA_AREA then items[4]:add_proto_expert_info(E.oversize) end

  local present = math.min(h.size, len - HEADER_SIZE)
  local data_item = tree
  if present > 0 then
    data_item = tree:add(F.data, tvb(HEADER_SIZE, present))
    local interpret = (direction == DIR_INBOUND and reply_data or direction == DIR_OUTBOUND and request_data or {})[h.command]
    if interpret then interpret(data_item, tvb, HEADER_SIZE, present, h) end
  end

  local checksum_at = HEADER_SIZE + h.size
  if checksum_at + 4 > len then
    cut_short(tree, tvb, checksum_at + 4 - len, info, "Frame")
    return
  end
  local checksum = u32(tvb, checksum_at)
  local checksum_item = tree:add(F.data_checksum, tvb(checksum_at, 4))
  local data_sum = byte_sum(tvb, HEADER_SIZE, h.size)
  if data_sum == checksum then
    tree:add(F.data_checksum_status, tvb(checksum_at, 4), "good"):set_generated()
  else
    tree:add(F.data_checksum_status, tvb(checksum_at, 4), "bad"):set_generated()
    tree:add(F.data_checksum_computed, tvb(checksum_at, 4), data_sum):set_generated()
    checksum_item:add_proto_expert_info(E.bad_data,
      string.format("Bad data checksum: 0x%08X, expected 0x%08X", checksum, data_sum))
    info[#info + 1] = "[bad data checksum]"
  end
  trailing(tree, tvb, checksum_at + 4, info)
end

-- The packet's comments as a list of strings (none when the field is not known).
local function comments()
  local out = {}
  if not f_comment then return out end
  for _, comment in ipairs({ f_comment() }) do
    if type(comment.value) == "string" then out[#out + 1] = comment.value end
  end
  return out
end

-- The recorder's comments "cause: TEXT" (what made the tool send a request) and "last
-- byte +N us" (when the frame's last byte crossed the line) as fields.
local function line_notes(tree)
  for _, text in ipairs(comments()) do
    local cause = text:match("^cause: (.*)$")
    if cause then tree:add(F.cause, cause):set_generated() end
    local us = text:match("^last byte %+(%d+) us$")
    if us then
      local n = tonumber(us)
      tree:add(F.last_byte, NSTime.new(math.floor(n / 1000000), (n % 1000000) * 1000)):set_generated()
    end
  end
end

local function is_unframed()
  for _, text in ipairs(comments()) do
    if text == "unframed" then return true end
  end
  return false
end

-- The packet comments "masked A..B, C..D": each range a note over its bytes.
local function masked_ranges(tvb, tree, info)
  if not f_comment then return end
  local len = tvb:len()
  for _, comment in ipairs({ f_comment() }) do
    local text = comment.value
    if type(text) == "string" then
      local list = text:match("^%s*masked%s+(.*)$")
      if list then
        for a, b in list:gmatch("(%d+)%.%.(%d+)") do
          local from, to = tonumber(a), tonumber(b)
          local label = a .. ".." .. b
          local item
          if from < to and to <= len then
            item = tree:add(F.masked, tvb(from, to - from), label)
            item:add_proto_expert_info(E.masked, string.format(
              "Bytes %s were replaced by '*' before recording; the data checksum was recomputed", label))
          else
            item = tree:add(F.masked, label)
            item:add_proto_expert_info(E.masked_range, string.format(
              "Masked range %s is empty or outside the frame's %d bytes", label, len))
          end
          item:set_generated()
          info[#info + 1] = "[masked " .. label .. "]"
        end
      end
    end
  end
end


-- ---------------------------------------------------------------------------------------
-- Requests and their replies, linked on the first pass in frame order: a reply answers
-- the latest unanswered request of its command. A request sent again before a reply came
-- (a resend after a time-out) leaves the earlier one without a reply. A block reply that
-- follows an answered one of the same transfer (block one higher, not past the last)
-- answers the same request. Opening, closing or losing the port (line events) leaves the
-- requests still waiting without a reply, so a late reply after a reconnect answers
-- nothing. AutoIdentifyResult and short frames come from the module on its own.

local UNSOLICITED = { [0x1B] = true }
local conv = {}

local function reset_conversation()
  conv = {
    pending = {},    -- command -> request record still waiting for its reply
    answered = {},   -- command -> request record of the latest reply
    requests = {},   -- frame number -> request record
    replies = {},    -- frame number -> { request = record, time = seconds } or { orphan = true }
    order = {},      -- request records in frame order
  }
end
reset_conversation()

local function block_of(p2) return math.floor(p2 / 256) % 256, p2 % 256 end

local function link_frame(pinfo, direction, h)
  local number = pinfo.number
  local now = pinfo.abs_ts
  if direction == DIR_OUTBOUND then
    local request = { frame = number, time = now, command = h.command, replies = {} }
    local earlier = conv.pending[h.command]
    if earlier then earlier.resent = number end
    conv.pending[h.command] = request
    conv.requests[number] = request
    conv.order[#conv.order + 1] = request
  elseif direction == DIR_INBOUND and h.p1 then
    local request = conv.pending[h.command]
    if request then
      conv.pending[h.command] = nil
    else
      -- The next block of an answered block transfer.
      local last = conv.answered[h.command]
      local prior = last and last.last_reply
      if prior and prior.p1 == 1 and h.p1 == 1 and prior.p2 and h.p2 then
        local pb, plast = block_of(prior.p2)
        local b, blast = block_of(h.p2)
        if b == pb + 1 and blast == plast and b <= blast then request = last end
      end
    end
    if request then
      request.replies[#request.replies + 1] = { frame = number, time = now, p1 = h.p1, error = h.error }
      request.last_reply = { p1 = h.p1, p2 = h.p2 }
      conv.answered[h.command] = request
      conv.replies[number] = { request = request, time = now - request.time }
    elseif not UNSOLICITED[h.command] then
      conv.replies[number] = { orphan = true }
    end
  end
end

-- A line event that ends the conversation on the line: requests still waiting stay
-- without a reply.
local function line_event(text)
  local lower = text:lower()
  if lower:find("open") or lower:find("clos") or lower:find("hang") then
    conv.pending = {}
    conv.answered = {}
  end
end

local function seconds_time(seconds)
  local micros = math.floor(seconds * 1e6 + 0.5)
  return NSTime.new(math.floor(micros / 1e6), (micros % 1000000) * 1000)
end

local function show_links(pinfo, root, direction, info)
  local number = pinfo.number
  local request = conv.requests[number]
  if request then
    for _, reply in ipairs(request.replies) do
      root:add(F.response_in, reply.frame):set_generated()
    end
    if #request.replies == 0 then
      if request.resent then
        root:add_proto_expert_info(E.no_reply, string.format("No reply: sent again in frame %d", request.resent))
        info[#info + 1] = "[no reply]"
      elseif pinfo.visited then
        root:add_proto_expert_info(E.no_reply)
        info[#info + 1] = "[no reply]"
      end
    end
    return
  end
  local reply = conv.replies[number]
  if reply and reply.request then
    root:add(F.response_to, reply.request.frame):set_generated()
    root:add(F.response_time, seconds_time(reply.time)):set_generated()
  elseif reply and reply.orphan then
    root:add_proto_expert_info(E.no_request)
    info[#info + 1] = "[no request]"
  end
end

function quorvel.init()
  reset_conversation()
end

function quorvel.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "Quorvel"
  local len = tvb:len()
  local root
  if len > 0 then root = tree:add(quorvel, tvb(0, len)) else root = tree:add(quorvel) end
  local direction = direction_of(pinfo)
  root:add(F.direction, direction):set_generated()
  if direction == DIR_OUTBOUND then
    pinfo.cols.src = "host"
    pinfo.cols.dst = "module"
  elseif direction == DIR_INBOUND then
    pinfo.cols.src = "module"
    pinfo.cols.dst = "host"
  end

  local info = {}
  line_notes(root)
  if len > 0 and is_unframed() then
    -- Bytes the module sent between frames, recorded as they came.
    root:add(F.unframed, tvb(0, len))
    local shown = tvb(0, math.min(len, 24)):bytes():tohex(false, " ")
    info[1] = string.format("Unframed bytes (%d): %s%s", len, shown, len > 24 and " ..." or "")
  elseif len == 0 or u8(tvb, 0) ~= START_CODE then
    root:add_proto_expert_info(E.no_start)
    if len > 0 then root:add(F.data, tvb(0, len)) end
    info[1] = "Not a frame (no start code)"
  elseif len < 2 then
    root:add(F.start, tvb(0, 1))
    cut_short(root, tvb, SHORT_SIZE - len, info, "Frame")
    table.insert(info, 1, "Start code only")
  elseif u8(tvb, 1) == SHORT_MARK then
    short_frame(tvb, root, info)
  else
    full_frame(tvb, root, pinfo, info, direction)
  end
  local h = info.header
  if h and h.command and (direction ~= DIR_INBOUND or h.p1) then
    if not pinfo.visited then link_frame(pinfo, direction, h) end
    show_links(pinfo, root, direction, info)
  end
  masked_ranges(tvb, root, info)
  pinfo.cols.info = table.concat(info, " ")
  return len
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, quorvel)

-- ---------------------------------------------------------------------------------------
-- Line events: packets of an interface of link type 148 (USER1) whose payload is a short
-- UTF-8 text (port opened with its device and speed, speed changed, port closed, hang-up,
-- read error).

local quorvel_event = Proto("quorvel_event", "Quorvel line event")
local F_event_text = F.event_text

function quorvel_event.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "Quorvel event"
  pinfo.cols.src = "line"
  pinfo.cols.dst = ""
  local len = tvb:len()
  local text = len > 0 and tvb(0, len):string(ENC_UTF_8) or ""
  text = text:gsub("[%z\1-\31]+", " ")
  local root = len > 0 and tree:add(quorvel_event, tvb(0, len)) or tree:add(quorvel_event)
  if len > 0 then root:add(F_event_text, tvb(0, len), text) else root:add(F_event_text, text) end
  if not pinfo.visited then line_event(text) end
  pinfo.cols.info = text
  return len
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER1, quorvel_event)

-- ---------------------------------------------------------------------------------------
-- Statistics per command: `tshark -q -z quorvel,stat` (with -2 so that requests without
-- a reply are known). Requests, replies, failures (replies whose result is not 1 or whose
-- ErrorCode is set), requests without a reply, and the time to the first reply.

local function print_statistics()
  local rows, names = {}, {}
  for _, request in ipairs(conv.order) do
    local row = rows[request.command]
    if not row then
      row = { requests = 0, replies = 0, failures = 0, unanswered = 0, n = 0, sum = 0 }
      rows[request.command] = row
      names[#names + 1] = request.command
    end
    row.requests = row.requests + 1
    if #request.replies == 0 then row.unanswered = row.unanswered + 1 end
    for i, reply in ipairs(request.replies) do
      row.replies = row.replies + 1
      if reply.p1 ~= 1 or (reply.error and reply.error ~= 0) then row.failures = row.failures + 1 end
      if i == 1 then
        local t = (reply.time - request.time) * 1000
        row.n = row.n + 1
        row.sum = row.sum + t
        row.min = row.min and math.min(row.min, t) or t
        row.max = row.max and math.max(row.max, t) or t
      end
    end
  end
  table.sort(names)
  print("Quorvel requests per command (latency: request to first reply, ms)")
  print(string.format("%-20s %8s %8s %8s %8s %10s %10s %10s", "Command", "Requests", "Replies", "Failures",
    "NoReply", "Min", "Mean", "Max"))
  for _, code in ipairs(names) do
    local r = rows[code]
    local function ms(v) return v and string.format("%.3f", v) or "-" end
    print(string.format("%-20s %8d %8d %8d %8d %10s %10s %10s", command_name(code), r.requests, r.replies,
      r.failures, r.unanswered, ms(r.min), ms(r.n > 0 and r.sum / r.n or nil), ms(r.max)))
  end
end

if register_stat_cmd_arg then
  register_stat_cmd_arg("quorvel,stat", function()
    local tap = Listener.new("frame", "quorvel")
    function tap.draw() print_statistics() end
  end)
end

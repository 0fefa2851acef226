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
quorvel.experts = { E.no_start, E.cut_short, E.trailing, E.bad_header, E.bad_data, E.bad_sum,
  E.oversize, E.corrupted, E.bad_bcd, E.partial, E.masked, E.masked_range }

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

  local name = h.command and command_name(h.command) or "Frame"
  local text
  if direction == DIR_INBOUND and h.p1 then
    text = string.format("%s reply %s (%d)", name, result_short_text(h.p1), h.p1)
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

function quorvel.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "Quorvel"
  local len = tvb:len()
  local root
  if len > 0 then root = tree:add(quorvel, tvb(0, len)) else root = tree:add(quorvel) end
  local direction = direction_of(pinfo)
  root:add(F.direction, direction):set_generated()

  local info = {}
  if len == 0 or u8(tvb, 0) ~= START_CODE then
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
  masked_ranges(tvb, root, info)
  pinfo.cols.info = table.concat(info, " ")
  return len
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, quorvel)

#pragma once

// Whole user records as the module sends them on DownloadUser and takes them on
// UploadUser, and the packed-BCD time stamps they carry.
//
// Short form (types 1 and 2), with F the ID field (10 or 11 bytes) and T the module
// template size (400 or 404):
//   0          authority: 0 user, 1 master
//   1..F       ID text, zero-padded
//   1+F..      the templates in the module's layout, T bytes each, two per finger slot
//              (one slot with 2 templates per user, two with 4); a slot the user lacks
//              is all zeros
//   then       the password field, 16 bytes, zero-padded
//   then       (11-byte ID fields only) the enrolment time stamp, 7 bytes, and the user's
//              security level (0: the module's own, 1..9)
// So 827 bytes with 10-byte ID fields (products 2, 3, 5 and family 2) and 844 with 11-byte
// ones, with 2 templates per user.
// Long form (the other types), with 11-byte ID fields:
//   0          tag: 0xC1 (families 1-3, 2 templates per user), 0xC2 (4), 0xC3 (families 4, 5)
//   1..2       record length, big-endian
//   3          template layout: 1 module, 2 ISO, 3 ANSI
//   4          authority
//   5..15      ID text, zero-padded
//   16..31     password field
//   32         finger slots recorded
//   33         security level
//   34..39     zero
//   40..46     enrolment time stamp
//   47..       two templates per slot, each a 2-byte big-endian length and the bytes
//              (module templates in a 0xC3 record without their trailing zeros)
//   then       zeros up to the fixed length of the module-layout types 17 and 18
//   last       check byte: all bytes of the record add up to 0 modulo 256
// With 10-byte ID fields the header has no time stamp and is 38 bytes: 0 tag, 1..2
// length, 3 layout, 4 authority, 5..14 ID, 15..30 password, 31 slots, 32 security level,
// 33..37 zero; the templates follow from byte 38. The module-layout records are then 843
// bytes (type 17) and 1647 (type 18); with 11-byte ID fields 860 and 1672. A record
// without a time stamp is stored with the module's clock as its enrolment time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "products.h"
#include "templates.h"
#include "users.h"
#include "wire.h"

namespace modsim {

// How a record of one type is laid out on one module.
struct RecordLayout {
  std::uint32_t type = 0;
  bool shortForm = false;
  TemplateFormat format = TemplateFormat::Module;
  std::uint8_t tag = 0;       // long form only
  std::size_t fingerSlots = 0;  // finger slots the record holds at most
  std::size_t minBytes = 0;   // the bytes a record of this type may have
  std::size_t maxBytes = 0;
};

// The layout DownloadUser type `type` has on `model` with `templatesPerUser`; none when
// the module does not offer that type in that mode.
std::optional<RecordLayout> DownloadLayout(std::uint32_t type, const ModuleModel& model, int templatesPerUser);

// The layout UploadUser type `type` takes (1, 2, 17, 18, 32); none when the module does
// not take it in that mode. A long-form upload accepts the record in any template layout.
std::optional<RecordLayout> UploadLayout(std::uint32_t type, const ModuleModel& model, int templatesPerUser);

// Writes `user` as a record. `templates` are the minutiae of the user's templates, two
// per slot in slot order, angles in 1/256 turns; those beyond the layout's slots are left
// out. `enrolled` is module-clock seconds since 1970.
Bytes EncodeRecord(const RecordLayout& layout, const User& user, const std::vector<Minutiae>& templates,
                   const ModuleModel& model);

// Reads a record of `layout`'s type. On failure returns none with `result` set to 21 (a
// size the type cannot have) or 22 (wrong tag, contents that do not parse) and `why` to a
// reason. `now` is the enrolment time of a record without a time stamp (family 2). The
// user's templates come back as templates from the host.
std::optional<User> DecodeRecord(const RecordLayout& layout, std::span<const std::uint8_t> data,
                                 const ModuleModel& model, std::int64_t now, std::uint32_t& result,
                                 std::string& why);

// Seven packed-BCD bytes: century, year, month, day, hour, minute, second.
Bytes BcdTime(std::int64_t secondsSince1970);
// Reads seven such bytes; false on a digit that is not BCD or a field out of range (a
// day the month does not have included).
bool ParseBcdTime(const std::uint8_t* p, std::int64_t& secondsSince1970);

// Minutiae of a template in 1/256 turns, whatever its layout.
Minutiae InTurns(const Template& t);

}  // namespace modsim

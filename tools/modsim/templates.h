#pragma once

// Fingerprint templates of the virtual module: a minutiae set derived from each virtual
// finger, written and read in three layouts (the module's own, ISO/IEC 19794-2:2005 and
// ANSI INCITS 378-2004 finger minutiae records). A template saved from the module and
// sent back later names the same finger, because the set depends only on the finger's
// seed and the sensor size.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "products.h"
#include "wire.h"

namespace modsim {

enum class MinutiaType : std::uint8_t { Other = 0, RidgeEnding = 1, Bifurcation = 2 };

struct Minutia {
  std::uint16_t x = 0;  // pixels from the left
  std::uint16_t y = 0;  // pixels from the top
  // Direction. In a derived set and in the module and ISO layouts: 1/256 of a turn
  // (0..255); in the ANSI layout: 2-degree steps (0..179).
  std::uint8_t angle = 0;
  MinutiaType type = MinutiaType::RidgeEnding;
  std::uint8_t quality = 0;  // 0..100
  bool operator==(const Minutia&) const = default;
};
using Minutiae = std::vector<Minutia>;

enum class TemplateFormat { Module, Iso, Ansi };

const char* FormatName(TemplateFormat format);

// The minutiae of the virtual finger whose print seed is `fingerSeed`, on a sensor of
// width x height pixels: 20 to 40 of them, never closer than 16 pixels to an edge.
// Width and height must be at least 64.
Minutiae DeriveMinutiae(std::uint64_t fingerSeed, int width, int height);

// Bytes of a template in the module's own layout: 400 for modules with 10-byte user IDs,
// 404 for those with 11-byte IDs.
std::size_t ModuleTemplateSize(const ModuleModel& model);

// Writes `minutiae` (angles in 1/256 turns) as a template in `format` for `model`.
// At most 64 minutiae fit the module layout and 255 the others.
Bytes EncodeTemplate(TemplateFormat format, const Minutiae& minutiae, const ModuleModel& model);

// A template read back: its layout and its minutiae in that layout's units.
struct Template {
  TemplateFormat format = TemplateFormat::Module;
  Minutiae minutiae;
};

// Reads a template in `format`. On any inconsistency (size, magic, version, declared
// length, counts, checksum, coordinates outside the image, angle or type out of range)
// returns nullopt and sets `why` to a one-line reason.
std::optional<Template> ParseTemplate(std::span<const std::uint8_t> data, TemplateFormat format,
                                      const ModuleModel& model, std::string& why);

// Reads a template in whichever of the three layouts it is in.
std::optional<Template> ParseAnyTemplate(std::span<const std::uint8_t> data, const ModuleModel& model,
                                         std::string& why);

// True when `t` holds exactly the derived set `finger` (angles in 1/256 turns), compared
// in the template's own units.
bool TemplateIsOf(const Template& t, const Minutiae& finger);

// True when `a` and `b` hold the same minutiae, whatever their layouts: angles are
// compared in 2-degree steps when either is an ANSI record, so two templates of one
// finger agree and templates of different fingers do not.
bool SameMinutiae(const Template& a, const Template& b);

}  // namespace modsim

/*
 * Looks up what a module is like from its product code in a fixed table searched row by row, and
 * gives the image block size of a family. A table family of 0 and any code not in the table both
 * come out as family 3, so ModelFor never fails.
 */
#include "products.h"

#include <array>

namespace modsim {

namespace {

struct Row {
  std::uint32_t code;
  int family;  // 0: the tool keeps its current family; the simulator then uses 3
  int width, height;
  int idLength;
};

// Product codes with their family, sensor size and ID length.
constexpr std::array kRows = std::to_array<Row>({
    {2, 0, 248, 292, 10},        {3, 0, 248, 292, 10},        {4, 0, 248, 292, 11},
    {5, 0, 260, 300, 10},        {0x1200, 2, 208, 274, 10},   {51, 1, 260, 300, 11},
    {52, 1, 260, 300, 11},       {54, 3, 260, 300, 11},       {58, 3, 256, 320, 11},
    {59, 0, 260, 300, 11},       {0x3030, 2, 260, 300, 10},   {0x3040, 2, 260, 300, 10},
    {0x3200, 2, 208, 274, 10},   {0x4060, 4, 260, 300, 11},   {0x4110, 4, 256, 320, 11},
    {0x4120, 4, 260, 300, 11},   {0x4140, 4, 260, 300, 11},   {0x4260, 0, 260, 300, 11},
    {0x4310, 0, 260, 300, 11},   {0x4320, 0, 260, 300, 11},   {0x4340, 0, 260, 300, 11},
    {0x5060, 5, 260, 300, 11},   {0x5110, 5, 256, 320, 11},   {0x5120, 5, 260, 300, 11},
    {0x5140, 5, 260, 300, 11},   {0x5260, 0, 260, 300, 11},   {0x5310, 0, 260, 300, 11},
    {0x5320, 0, 260, 300, 11},   {0x5340, 0, 260, 300, 11},
});

}  // namespace

ModuleModel ModelFor(std::uint32_t productCode) {
  for (const Row& r : kRows) {
    // Each code appears once in the table, so the first match is the only one: 4 gives family 3, a
    // 248 x 292 sensor and 11-byte IDs, while 0x1200 keeps family 2.
    if (r.code == productCode) return {productCode, r.family == 0 ? 3 : r.family, r.width, r.height, r.idLength};
  }
  return {productCode, 3, 260, 300, 11};
}

int ImageBlockSize(int family) { return family == 2 ? 512 : 3720; }

}  // namespace modsim

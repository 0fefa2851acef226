#pragma once

#include <cstdint>

namespace modsim {

// What a module with a given product code is like.
struct ModuleModel {
  std::uint32_t productCode;
  int family;        // 1..5
  int imageWidth;
  int imageHeight;
  int idLength;      // bytes of a user ID field in requests
};

// The model for a product code. Codes the tool does not know get family 3, a 260 x 300
// sensor and 11-byte IDs.
ModuleModel ModelFor(std::uint32_t productCode);

// Bytes of one image block in a GetImage reply: 512 for family 2, 3720 otherwise.
int ImageBlockSize(int family);

}  // namespace modsim

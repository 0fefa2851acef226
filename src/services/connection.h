#pragma once

#include <cstdint>
#include <optional>

#include "services/service.h"

namespace services {

// What the tool knows of a product code: the string of its display name and its module
// family (0 when the code leaves the family as it was).
struct ProductInfo {
  std::uint32_t code;
  int nameStringId;
  int family;
};
const ProductInfo* FindProduct(std::uint32_t productCode);

// Whether master mode may open the modification list and its ID box on this module:
// family 2 only from firmware 1.40 on.
bool ModificationControlsAvailable(std::uint32_t family, std::uint32_t firmware);

// Connection and module identification: the replies to Open, Close, GetProductCode and
// GetVersion, which identify the module, adapt the pages and carry the connection on.
class CConnection : public Service {
 public:
  void OnReply(unsigned msg, const protocol::CPacket& reply) override;

 private:
  void OnOpen(const protocol::CPacket& reply);
  void OnClose(const protocol::CPacket& reply);
  void OnProduct(const protocol::CPacket& reply);
  void OnVersion(const protocol::CPacket& reply);
  void AdaptPagesToModule();
};

}  // namespace services

#pragma once

// Faults the simulator can be told to commit, to test how the tool copes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire.h"

namespace modsim {

enum class FaultKind {
  Drop,             // the reply is never sent
  CorruptHeader,    // the reply's header checksum is wrong
  CorruptData,      // the reply's data checksum is wrong (replies with data)
  ErrorCode2,       // the reply says the request arrived corrupted
  FirmwareResult2,  // a firmware block is answered with result 2 (send it again)
  Stall,            // the reply waits `stallMs` before it goes out
};

struct FaultRule {
  FaultKind kind;
  std::optional<std::uint32_t> command;  // none: any command
  bool once = true;
  std::int64_t stallMs = 0;
  int skip = 0;  // replies it lets pass first ("after N")
};

class Faults {
 public:
  // Parses and adds one fault, written as on the control channel:
  //   drop CMD [once|always] [after N]          corrupt-header CMD [once|always] [after N]
  //   corrupt-data CMD [once|always] [after N]  errorcode2 CMD [once|always] [after N]
  //   fw-result2 [once|always] [after N]        stall MS [CMD] [once|always] [after N]
  //   noise N                         split MAX
  //   clear
  // CMD is a command code (0x63 or 99), a command name (GetImage) or "any". Any of the
  // rules may end with "after N": the first N replies it would apply to pass untouched.
  bool Add(const std::string& line, std::string& error);
  void Clear();

  // What happens to the reply to `command`; rules that apply once are used up.
  struct Effects {
    bool drop = false;
    Damage damage;
    bool errorCode2 = false;
    bool firmwareResult2 = false;
    std::int64_t stallMs = 0;
  };
  // `hasData`: corrupt-data rules wait for a reply that carries data.
  Effects ForReply(std::uint32_t command, bool hasData);

  // Noise bytes put in front of every reply (never 0x7E), 0 for none.
  int NoiseBytes() const { return m_noise; }
  // Largest burst a reply is cut into, 0 for whole replies.
  int SplitMax() const { return m_split; }

  const std::vector<FaultRule>& Rules() const { return m_rules; }

 private:
  std::vector<FaultRule> m_rules;
  int m_noise = 0;
  int m_split = 0;
};

// The code for a command name or number, as used on the control channel.
std::optional<std::uint32_t> ParseCommand(const std::string& text);

// The name of a command for event lines (GetImage), or its code as 0x.. when the module
// does not know it.
std::string CommandName(std::uint32_t code);

}  // namespace modsim

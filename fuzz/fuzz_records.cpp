// Reads arbitrary bytes as a user record for every kind of connected module: the checks
// of an opened file and the fields of a Host row. Nothing may be read past the record.

#include <cstdint>
#include <span>

#include "files/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const files::RecordModule kModules[] = {
      {0x36, 3, 2}, {0x36, 3, 4}, {0x3030, 2, 2}, {0x4110, 4, 2}, {0x5120, 5, 2}, {0x04, 1, 2}, {0x4260, 3, 2}};
  const std::span<const std::uint8_t> record(data, size);
  for (const files::RecordModule& module : kModules) {
    (void)files::RecordFits(module, size, size > 0 ? data[0] : 0);
    const files::RecordFields fields = files::ReadRecordFields(module, record);
    (void)files::UploadType(module, size);
    const std::string id = files::DownloadedRecordId(module, record);
    if (files::IsSafeRecordName(id) && (id == "." || id == ".." || id.find('/') != std::string::npos)) __builtin_trap();
    if (fields.id.size() > 11) __builtin_trap();
  }
  return 0;
}

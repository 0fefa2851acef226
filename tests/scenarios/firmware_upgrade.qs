# A firmware upgrade of a three-block file; the module receives the first block corrupted
# once and it goes again; the last block switches the popup to its final notice.
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
tab 1
module "fault errorcode2 FirmwareBlock once"
answer file "fixtures/firmware_3blocks.bin"
answer box yes
click auth 1020
expect box question "Flash the firmware file *firmware_3blocks.bin (7000 bytes) to the module??Its firmware now: *"
wait box "Firmware Update complete!!" 30000
expect box info "Firmware Update complete!!"
expect status "Firmware Update complete!!"
# 7000 bytes: blocks 0 to 2, each 3076 data bytes, the last index in the low byte.
expect sent 0x64 0 0x0002 3076
expect sent 0x64 0 0x0002 3076
expect sent 0x64 0 0x0102 3076
expect sent 0x64 0 0x0202 3076
expect nosent
expect nobox

# The cable is pulled during a firmware upgrade: the progress popup goes, the window is
# usable again, one box says why, and no "COMMUNICATION ERROR" box follows later.
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
tab 1
module "fault stall 30000 FirmwareBlock once"
answer file "fixtures/firmware_3blocks.bin"
answer box yes
click auth 1020
expect box question "Flash the firmware file *firmware_3blocks.bin (7000 bytes) to the module??Its firmware now: *"
expect sent 0x64 0 0x0002 3076
sleep 300
module "unplug"
wait box "Connection to the module was lost (COM1)." 15000
expect box error "Connection to the module was lost (COM1)."
expect status "Connection to the module was lost (COM1)."
expect tab 0
expect text main 1030 "Connect"
# The window takes clicks again: the tab guard answers.
tab 2
expect box none "To use other functions, please make sure the connection. "
# Longer than the firmware block time-out.
sleep 11000
expect nobox
expect nosent

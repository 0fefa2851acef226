# Field evidence: noise between frames, the line switched to another speed, the cable
# pulled and the module plugged in again. Every byte of it goes on the record, which
# tests/wireshark/field_session.sh checks against the module's own count of the bytes
# it sent and took.
demo "--baud 9600 --users 1001:1+2,1002:3 --finger 1"
select main 1119 0
module "fault noise 7"
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
click window 1165
wait status "The line on COM1 now runs at 115200 bit/s*" 15000
expect box info "Connection Succeeded!!!"
tab 1
click auth 1022
wait idle 15000
module "unplug"
wait box "Connection to the module was lost (COM1)." 15000
expect box error "Connection to the module was lost (COM1)."
module "plug"
tab 0
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
module "stats"
expect module "stats line sent=* received=*"

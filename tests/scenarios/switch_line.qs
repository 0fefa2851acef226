# A module left at 9600 bit/s: the status row offers the fastest line. One click enters
# master mode, sets the channel-0 speed option to 115200 and connects again at it.
demo "--baud 9600 --users 1001:1"
select main 1119 0
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect enabled window 1165 1
click window 1165
wait status "The line on COM1 now runs at 115200 bit/s*" 15000
expect box info "Connection Succeeded!!!"
expect nobox
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
expect sent 0x2F 3 0 0
expect sent 0x4C 0x48 0
expect sent 0x01
expect text main 1016 "115200"
expect selected main 1119 5
expect enabled window 1165 0


# The module has a master and the finger on the sensor is not the master's: master mode
# is refused, nothing else is sent, and the line stays as it was, connected.
click main 1030
demo "--baud 9600 --users 1001:1 --masters 9:7:bossbossboss123 --finger 1 --capture-timeout 800 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 0
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
answer id "9"
click window 1165
wait status "Switching the line to 115200 bit/s failed: master mode was not entered. The line stays at 9600 bit/s." 15000
expect box error "Enter master mode failed!!"
expect nobox
expect text main 1030 "Disconnect"
expect text main 1016 "9600"
expect selected main 1119 0
expect enabled window 1165 1

# The module takes the speed but its first answer at 115200 is lost: the tool goes back
# to 9600, finds no answer there either, says so, and the speed scan finds the module.
click main 1030
demo "--baud 9600 --users 1001:1"
module "fault drop Open once after 1"
select main 1119 0
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
click window 1165
wait status "Switching the line to 115200 bit/s failed: the module did not answer at 115200 bit/s on COM1 nor at 9600 bit/s; the speed scan goes on. Trying * bit/s (* of 7)*" 15000
wait box "Connection Succeeded!!!" 24000
expect box info "Connection Succeeded!!!"
expect nobox
expect text main 1016 "115200"

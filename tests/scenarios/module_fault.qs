# A reply that says the request reached the module corrupted: the tool tells the user,
# and the tracer shows the error code.
# Connected first, so the packets reach the module; the connection's own requests are
# checked off and the tracer is cleared.
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
click window 1160
expect rows window 1002 0
module "fault errorcode2 GetStatus once"
type about 1150 "62"
click about 1156
wait box "Checksum error*" 15000
expect box none "Checksum error occurred!!!"
wait idle 15000
expect cell window 1002 1 0 "RCV"
expect cell window 1002 1 5 "0x2"
# Once only: the next request is answered as usual.
type about 1150 "62"
click about 1156
wait idle 15000
expect cell window 1002 3 5 "0x0"
expect nobox

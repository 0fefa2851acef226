# The About page's packet creator: a header typed in hexadecimal goes to the module as it
# is, and the reply shows only in the packet tracer.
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
type about 1150 "62"
expect text about 1150 "62"
click about 1156
expect sent 0x62 0 0 0
expect nosent
wait idle 15000
expect rows window 1002 2
expect cell window 1002 0 0 "SND"
expect cell window 1002 0 1 "0x62"
expect cell window 1002 1 0 "RCV"
expect cell window 1002 1 1 "0x62"
expect cell window 1002 1 2 "0x1"
# The reply is not reported anywhere else.
expect status "Connection Succeeded!!!"
expect nobox
# The fields are emptied by the send.
expect text about 1150 ""

# Only hexadecimal digits are taken: a wrong one empties the field.
type about 1150 "1"
expect nobox
type about 1150 "g"
expect box none "Please input the correct value. (Range: 0 ~ f)"
expect text about 1150 ""
expect nobox

# Data typed in hexadecimal gives the data size (its field takes no typing).
type about 1155 "01020304"
expect text about 1153 "4"
expect enabled about 1153 0
type about 1150 "62"
type about 1151 "a"
click about 1156
expect sent 0x62 0xa 0 4
wait idle 15000
expect rows window 1002 4
expect cell window 1002 2 4 "0x4"
expect cell window 1002 2 6 "1234"
expect status "Connection Succeeded!!!"

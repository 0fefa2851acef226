# The Extra Functions page's tracer option: "disabled" keeps packets out of the tracer,
# while the script still sees every request; "Pkt Clear" empties the tracer.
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
select extra 1127 2
type about 1150 "62"
click about 1156
expect sent 0x62
wait idle 15000
expect rows window 1002 0

select extra 1127 1
type about 1150 "62"
click about 1156
expect sent 0x62
wait idle 15000
expect rows window 1002 2
click window 1160
expect rows window 1002 0
expect nosent

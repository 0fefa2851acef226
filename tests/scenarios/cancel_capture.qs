# Cancel while the module waits for a finger: the capture answers 13 and the tool says
# "Canceled!!!" once.
module "finger none"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
answer msg ok
click main 1026
sleep 200
click main 1031
wait box "Canceled!!!" 15000
expect status "Canceled!!!"
expect sent 0x63 0 0 0
expect sent 0x17 0 0 0

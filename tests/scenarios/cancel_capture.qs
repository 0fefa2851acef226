# Cancel while the module waits for a finger: the capture answers 13 and the tool says
# "Canceled!!!" once; the Cancel itself succeeds. Cancel with nothing to cancel changes
# only the status line, from the Main page, the Authentication page and a hand-made
# packet alike.
module "finger none"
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
wait box "Succeeded!!!" 15000
expect box info "Canceled!!!"
expect box info "Succeeded!!!"
expect status "Succeeded!!!"
expect sent 0x63 0 0 0
expect sent 0x17 0 0 0
# Idle: result 16 is not a box.
click main 1031
wait status "Status of device is idle." 15000
expect sent 0x17 0 0 0
tab 1
click auth 1022
wait status "Status =  Idle..." 15000
expect sent 0x62
click auth 1023
wait status "Status of device is idle." 15000
expect sent 0x17 0 0 0
tab 0
click main 1032
wait status "Status =  Idle..." 15000
expect sent 0x62
tab 5
set about 1150 "17"
click about 1156
wait status "Status of device is idle." 15000
expect sent 0x17 0 0 0
expect nobox
expect nosent

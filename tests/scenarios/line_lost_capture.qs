# The cable is pulled in the middle of an image: one box says so, the tool is
# disconnected without sending anything more, no time-out box follows, and it connects
# again once the cable is back.
demo "--capture-time 50 --image fixtures/wsq/finger1_260x300.raw"
module "finger 1"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
# Blocks 0 and 1 come; the answer to block 2 is held back long enough to be guarded.
module "fault stall 30000 GetImage after 2"
answer msg ok
click main 1026
wait status "Receiving the image data... (5 %)" 15000
expect sent 0x63 0 0
expect sent 0x63 0 1
expect sent 0x63 0 2
module "unplug"
wait box "Connection to the module was lost (COM1)." 15000
expect box error "Connection to the module was lost (COM1)."
expect status "Connection to the module was lost (COM1)."
expect text main 1030 "Connect"
expect enabled main 1119 1
expect enabled main 1117 1
expect enabled main 1026 0
# Longer than the block time-out: nothing is asked again, no box comes.
sleep 7500
expect nobox
expect nosent
# The cable is back.
module "plug"
module "fault clear"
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
wait status "Image Quality = *" 30000
expect nobox

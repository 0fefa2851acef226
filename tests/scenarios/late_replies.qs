# A block answer held back past its time-out is asked for again; when both answers come,
# the second is ignored: after the last block no second GetProgress, in continuous
# capture no second count or second capture; after Stop or Cancel the transfer stays
# ended.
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

# Single capture: the last block (20) is answered 7.5 s late, after one resend at 6 s.
module "fault stall 7500 GetImage after 20"
answer msg ok
click main 1026
wait status "Image Quality = *" 60000
wait idle 15000
expect sent 0x63 0 0
expect sent 0x63 0 1
expect sent 0x63 0 2
expect sent 0x63 0 3
expect sent 0x63 0 4
expect sent 0x63 0 5
expect sent 0x63 0 6
expect sent 0x63 0 7
expect sent 0x63 0 8
expect sent 0x63 0 9
expect sent 0x63 0 10
expect sent 0x63 0 11
expect sent 0x63 0 12
expect sent 0x63 0 13
expect sent 0x63 0 14
expect sent 0x63 0 15
expect sent 0x63 0 16
expect sent 0x63 0 17
expect sent 0x63 0 18
expect sent 0x63 0 19
expect sent 0x63 0 20
expect sent 0x63 0 20
expect sent 0x68
expect nosent
expect nobox

# Stop: block 2 is held back 9 s; it is asked again at 6 s, Capture End at about 7.5 s;
# both answers then come and neither starts the transfer again.
module "fault stall 9000 GetImage after 2"
click main 1027
wait status "Receiving the image data... (5 %)" 15000
sleep 7500
click main 1027
expect text main 1027 "Capture Start"
sleep 3000
wait idle 15000
expect sent 0x63 0 0
expect sent 0x63 0 1
expect sent 0x63 0 2
expect sent 0x63 0 2
expect nosent
expect text main 1021 "0"
expect nobox

# Cancel: the same, with Cancel instead of Capture End; the held-back answer ends the
# capture as canceled and its duplicate is ignored.
module "fault stall 9000 GetImage after 2"
answer msg ok
click main 1026
wait status "Receiving the image data... (5 %)" 15000
sleep 7500
click main 1031
wait box "Canceled!!!" 15000
expect box info "Canceled!!!"
sleep 1000
wait idle 15000
expect sent 0x63 0 0
expect sent 0x63 0 1
expect sent 0x63 0 2
expect sent 0x63 0 2
expect sent 0x17
expect nosent
expect nobox

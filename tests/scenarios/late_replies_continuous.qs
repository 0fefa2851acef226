# Continuous capture: the last block of the first image is answered after its resend;
# the first answer counts one image and starts the next capture, the second is ignored.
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
# The 21st answer (the last block) is held back 7.5 s; the 22nd is its duplicate, the
# 23rd the next image's first block; the 24th, its second block, is held back for good.
module "fault stall 7500 GetImage after 20"
module "fault stall 60000 GetImage after 23"
click main 1027
wait text main 1021 "1" 60000
wait status "Receiving the image data... (0 %)" 15000
click main 1027
sleep 500
expect text main 1021 "1"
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
expect sent 0x63 0 0
expect sent 0x63 0 1
expect nosent
expect nobox

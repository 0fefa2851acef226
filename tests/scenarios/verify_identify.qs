# Verification and identification against a module with three users, from the
# Authentication page and from the Main page's quick menu.
demo "--users 1001:1+2,1002:3:secret,ABCDEFGHIJ:4 --finger 2 --capture-timeout 800 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
tab 1
# Finger 2 is the second finger of 1001: its templates start at index 2.
answer id "1001"
click auth 1005
wait box "Verification Succeeded!!! (Index : 2)" 15000
expect box info "Verification Succeeded!!! (Index : 2)"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
# Another user's finger.
module "finger 3"
answer id "1001"
click auth 1005
wait box "Verification Failed!!!" 15000
expect box error "Verification Failed!!!"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
# No such user: the module says so, no quality is asked.
answer id "999"
click auth 1005
wait box "Invalid ID!!!" 15000
expect box error "Invalid ID!!!"
expect status "Invalid ID!!!"
expect sent 0x11 0 0 11
# No finger: the capture times out.
module "finger none"
answer id "1001"
click auth 1005
wait box "Capture Time Out!!!" 15000
expect box error "Capture Time Out!!!"
expect sent 0x11 0 0 11
# Password verification: two popups, the password masked and never in the status line.
click auth 1058
expect checked auth 1057 0
answer id "1002"
answer id "secret"
click auth 1005
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x11 1 0 27
expect sent 0x68
answer id "1002"
answer id "wrong"
click auth 1005
wait box "Verification Failed!!!" 15000
expect box error "Verification Failed!!!"
wait status "Image Quality = *" 15000
expect sent 0x11 1 0 27
expect sent 0x68
# A cancelled second popup sends nothing.
answer id "1002"
answer id cancel
click auth 1005
expect status "Input your password"
# Identification: a ten-character ID fills the whole text field of the reply.
click auth 1057
module "finger 4"
click auth 1006
wait box "Identification Succeeded!!! (ID : ABCDEFGHIJ, Index : 0)" 15000
expect box info "Identification Succeeded!!! (ID : ABCDEFGHIJ, Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x12 1 0 0
expect sent 0x68
module "finger 9"
click auth 1006
wait box "Identification Failed!!!" 15000
expect box error "Identification Failed!!!"
wait status "Image Quality = *" 15000
expect sent 0x12 1 0 0
expect sent 0x68
# The quick menu of the Main page reaches the user's eyes too.
tab 0
module "finger 1"
answer id "1001"
click main 1033
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
answer id "1002"
answer id "secret"
click main 1034
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x11 1 0 27
expect sent 0x68
click main 1035
wait box "Identification Succeeded!!! (ID : 1001, Index : 0)" 15000
expect box info "Identification Succeeded!!! (ID : 1001, Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x12 1 0 0
expect sent 0x68
# Cancel while the module waits for a finger: the verification ends as canceled.
module "finger none"
tab 1
answer id "1001"
click auth 1005
click auth 1023
wait box "Succeeded!!!" 15000
expect box info "Canceled!!!"
expect box info "Succeeded!!!"
expect sent 0x11 0 0 11
expect sent 0x17 0 0 0
expect nobox
expect nosent

# Enrolment on a family-3 module: a user with ID and password (two templates per user),
# then verified and identified; an automatic ID from this page and from the Main page;
# a used ID; a scan with another finger ends the conversation. Then four templates per
# user, with every prompt in order.
demo "--users 1001:1 --finger 5 --capture-time 100 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
expect text main 1017 "1"
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
type auth 1137 "42"
type auth 1138 "12"
click auth 1136
wait box "Register succeeded!!" 60000
expect box info "Lift your fingertip!"
expect box info "Register succeeded!!"
wait status "Image Quality = *" 15000
expect text main 1017 "2"
expect text auth 1137 ""
expect text auth 1138 ""
expect sent 0x4D 3 0 0
expect sent 0x33 0 0 27
expect sent 0x68
expect sent 0x33 0 1 0
expect sent 0x68
# The new user is in the module's database: verified and identified by finger 5.
answer id "42"
click auth 1005
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
click auth 1006
wait box "Identification Succeeded!!! (ID : 42, Index : 0)" 15000
expect box info "Identification Succeeded!!! (ID : 42, Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x12 1 0 0
expect sent 0x68
# A used ID is refused at once.
type auth 1137 "1001"
click auth 1136
wait box "Used ID!!!" 15000
expect box error "Used ID!!!"
expect sent 0x4D 3 0 0
expect sent 0x33 0 0 27
# An automatic ID: the lowest free number, with "Different Finger" (any finger again).
set auth 1137 ""
click auth 1139
click auth 1140
module "finger 6"
click auth 1136
wait box "Register succeeded!!" 60000
expect box info "Lift your fingertip!"
expect box info "Register succeeded!!"
wait status "Image Quality = *" 15000
expect text main 1017 "3"
expect sent 0x4D 3 0 0
expect sent 0x33 0 16 0
expect sent 0x68
expect sent 0x33 0 2 0
expect sent 0x68
answer id "1"
click auth 1005
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
# The Main page's User Register: automatic ID, user authority, same finger required.
tab 0
module "finger 7"
click main 1036
# Its answer carries only the user count: the user list read before and after names the
# ID the module chose.
wait box "Register succeeded!! The module assigned ID *" 60000
expect box info "Lift your fingertip!"
expect box info "Register succeeded!! The module assigned ID 2."
expect status "Register succeeded!! The module assigned ID 2."
expect text main 1017 "4"
expect checked auth 1139 1
expect checked auth 1140 0
expect sent 0x30 0 0
expect sent 0x4D 3 0 0
expect sent 0x33 0 16 0
expect sent 0x68
expect sent 0x33 0 1 0
expect sent 0x68
expect sent 0x30 0 0
expect nobox
expect nosent

# Another finger at the second scan: the module refuses, the registration ends and the
# quality of the scan is still shown.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--users 1001:1 --finger 5 --capture-time 1500 --image fixtures/wsq/finger1_260x300.raw"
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
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
type auth 1137 "43"
click auth 1136
wait status "Image Quality = *" 15000
module "finger 6"
wait box "Different Fingerprint!!!" 15000
expect box info "Lift your fingertip!"
expect box error "Different Fingerprint!!!"
wait status "Image Quality = *" 15000
expect text main 1017 "1"
expect sent 0x4D 3 0 0
expect sent 0x33 0 0 27
expect sent 0x68
expect sent 0x33 0 1 0
expect sent 0x68
expect nobox
expect nosent

# Four templates per user: two fingers, two scans each.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--templates 4 --finger 5 --capture-time 100 --image fixtures/wsq/finger1_260x300.raw"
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
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
type auth 1137 "50"
click auth 1142
click auth 1136
wait box "Register succeeded!!" 60000
expect box info "First finger register!"
expect box info "Lift your fingertip!"
expect box info "Second finger register!"
expect box info "Lift your fingertip!"
expect box info "Register succeeded!!"
wait status "Image Quality = *" 15000
expect text main 1017 "1"
expect sent 0x4D 3 0 0
expect sent 0x33 1 0 27
expect sent 0x68
expect sent 0x33 1 1 0
expect sent 0x68
expect sent 0x33 1 3 0
expect sent 0x68
expect sent 0x33 1 4 0
expect sent 0x68
expect nobox
expect nosent

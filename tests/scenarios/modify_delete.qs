# Changes to enrolled users: authority, password, security level, templates from the
# sensor and from host files; a typo in the authority popup; the refusals of the
# modification list and what master mode opens by firmware; a failed scan ending a
# sensor modification; deletions from this page and from the Main page, an unknown ID,
# and Delete All with No and with Yes.
demo "--users 1001:1,1002:2,1003:3 --templates 4 --finger 1 --capture-time 100 --image fixtures/wsq/finger1_260x300.raw"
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
# Authority: 1002 becomes a master. Modify follows its ID box.
expect enabled auth 1131 0
type auth 1132 "1002"
expect enabled auth 1131 1
answer id "1"
click auth 1131
wait box "Authority modification succeeded!!" 15000
expect box info "Authority modification succeeded!!"
expect sent 0x4D 3 0 0
expect sent 0x34 1 1 11
expect text auth 1132 ""
expect enabled auth 1131 0
# A typo where the authority is asked for changes nothing.
type auth 1132 "1002"
answer id "a"
click auth 1131
wait box "Authority modification: type 0 (User) or 1 (Master).*" 15000
expect box error "Authority modification: type 0 (User) or 1 (Master). Nothing was sent to the module."
expect sent 0x4D 3 0 0
expect nosent
set auth 1132 ""
# Password of the full 15 characters, then verified with it.
select auth 1130 1
type auth 1132 "1002"
answer id "123456789012345"
click auth 1131
wait box "Password modification succeeded!!" 15000
expect box info "Password modification succeeded!!"
expect sent 0x4D 3 0 0
expect sent 0x34 2 0 27
click auth 1058
answer id "1002"
answer id "123456789012345"
click auth 1005
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
# No finger was scanned since the connection: the module has no quality to give.
wait status "Quality Check Failed!!!" 15000
expect sent 0x11 1 0 27
expect sent 0x68
click auth 1057
# Security level.
select auth 1130 2
type auth 1132 "1002"
answer id "7"
click auth 1131
wait box "User Security Level modification succeeded!!" 15000
expect box info "User Security Level modification succeeded!!"
expect sent 0x4D 3 0 0
expect sent 0x34 3 7 11
# From the sensor: 1003's first finger becomes finger 4, two scans.
select auth 1130 7
type auth 1132 "1003"
module "finger 4"
click auth 1131
wait box "Template modification succeeded!!" 15000
expect box info "Place your finger on the sensor."
expect box info "Lift your fingertip!"
expect box info "Template modification succeeded!!"
wait status "Image Quality = *" 15000
expect sent 0x4D 3 0 0
expect sent 0x34 32 0 11
expect sent 0x68
expect sent 0x34 33 0 11
expect sent 0x68
answer id "1003"
click auth 1005
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
# From host files: 1001's second finger becomes finger 6, fetched as a template first.
module "finger 6"
answer msg ok
answer file "f6.min"
click auth 1010
wait box "The template was saved as *f6.min." 15000
expect box info "The template was saved as *f6.min."
wait status "Image Quality = *" 15000
expect sent 0x16 0 0 0
expect sent 0x68
select auth 1130 5
type auth 1132 "1001"
answer file "f6.min"
answer file "f6.min"
click auth 1131
wait box "Template modification succeeded!!" 15000
expect box info "Template modification succeeded!!"
expect sent 0x4D 3 0 0
expect sent 0x34 19 0 415
expect sent 0x34 20 0 415
answer id "1001"
click auth 1005
wait box "Verification Succeeded!!! (Index : 2)" 15000
expect box info "Verification Succeeded!!! (Index : 2)"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
# The second file not chosen ends the modification without a word.
select auth 1130 3
type auth 1132 "1001"
answer file "f6.min"
answer file cancel
click auth 1131
wait idle 15000
expect sent 0x4D 3 0 0
expect sent 0x34 16 0 415
expect nobox
# Deletions: Delete follows its box; the count follows the module.
type auth 1133 "1002"
click auth 1134
wait box "Deletion succeeded!!" 15000
expect box info "Deletion succeeded!!"
expect sent 0x22 0 0 11
expect text main 1017 "2"
expect enabled auth 1134 0
type auth 1133 "999"
click auth 1134
wait box "Invalid ID!!!" 15000
expect box error "Invalid ID!!!"
expect sent 0x22 0 0 11
tab 0
answer id "1003"
click main 1037
wait box "Deletion succeeded!!" 15000
expect box info "Deletion succeeded!!"
expect sent 0x22 0 0 11
expect text main 1017 "1"
tab 1
answer box no
click auth 1135
expect box question "Delete all users of the module? This cannot be undone."
answer box yes
click auth 1135
wait box "Deletion succeeded!!" 15000
expect box question "Delete all users of the module? This cannot be undone."
expect box info "Deletion succeeded!!"
expect sent 0x23 0 0 0
expect text main 1017 "0"
expect nobox
expect nosent

# A family-2 module with old firmware: master mode does not open the modification list.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--product 0x3030 --firmware 0x130 --users 5:1 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x62
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect enabled auth 1137 1
expect enabled auth 1130 0
expect enabled auth 1132 0

# From firmware 1.40 on it does, in master mode only. Refused there: the host templates
# and, with two templates per user, the second-finger types.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--product 0x3030 --firmware 0x143 --users 5:1 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x62
tab 1
expect enabled auth 1130 0
expect enabled auth 1132 0
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect enabled auth 1130 1
expect enabled auth 1132 1
select auth 1130 4
expect box info "Not supported function!!"
expect selected auth 1130 0
select auth 1130 9
expect box info "This function cannot be used in 2 template mode."
expect selected auth 1130 0
select auth 1130 2
expect selected auth 1130 2
select auth 1130 7
expect nobox
expect nosent

# Four templates per user, not yet known on this connection: a second-finger type asks
# the module first and is kept. A blank first scan ends the sensor modification: neither
# "Lift your fingertip!" nor the second scan follows.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--users 1001:1 --templates 4 --quality 3 --finger 1 --capture-time 100"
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
select auth 1130 9
wait idle 15000
expect sent 0x4D 3 0 0
expect nobox
expect selected auth 1130 9
select auth 1130 5
expect nobox
expect nosent
select auth 1130 7
type auth 1132 "1001"
click auth 1131
wait box "Modification failed!!" 15000
wait status "Quality Check Failed!!!" 15000
expect box info "Place your finger on the sensor."
expect box error "Modification failed!!"
expect sent 0x4D 3 0 0
expect sent 0x34 32 0 11
expect sent 0x68
sleep 500
expect nobox
expect nosent

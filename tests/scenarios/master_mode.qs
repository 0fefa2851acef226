# Master mode: a module without masters lets the user in at once; one with a master and
# a device password asks for credentials of the kind chosen on the page.
demo "--users 1001:1 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
# Outside master mode the three tabs stay closed.
tab 2
expect box none "To access this menu, master authority is essentially required."
expect tab 1
expect text auth 1021 "Enter Master Mode"
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect text auth 1021 "Leave master mode"
expect text main 1040 "Leave Master"
expect enabled auth 1137 1
expect enabled auth 1140 1
expect enabled auth 1135 1
expect enabled auth 1134 0
expect enabled auth 1131 0
expect enabled main 1036 1
expect enabled main 1037 1
# Now they open; the Configuration page reads every option.
tab 2
expect tab 2
wait idle 15000
expect sent 0x4D 0x20 0 0
expect sent 0x4D 0x22 0 0
expect sent 0x4D 0x30 0 0
expect sent 0x4D 0x31 0 0
expect sent 0x4D 0x32 0 0
expect sent 0x4D 0x33 0 0
expect sent 0x4D 0x19 0 0
expect sent 0x4D 0x18 0 0
expect sent 0x4D 0x17 0 0
expect sent 0x4D 0x2 0 0
expect sent 0x4D 0x48 0 0
expect sent 0x4D 0x49 0 0
expect sent 0x4D 0x10 0 0
expect sent 0x4D 0x11 0 0
expect sent 0x4D 0x51 0 0
expect sent 0x4D 0x21 0 0
expect sent 0x4D 0x28 0 0
expect sent 0x4D 0x50 0 0
expect sent 0x4D 0x3 0 0
tab 3
expect tab 3
# The DataBase tab asks for the template count.
expect sent 0x4D 3 0 0
tab 4
expect tab 4
tab 1
click auth 1021
wait status "Leave master mode succeeded!!" 15000
expect sent 0x26 0 0 0
expect text auth 1021 "Enter master mode"
expect enabled auth 1137 0
expect enabled main 1036 0
expect nobox
expect nosent

# A master (ID 9, finger 7, a password of the full 15 characters) and a device password.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--users 1001:1 --masters 9:7:bossbossboss123 --device-password opensesame --finger 7 --capture-timeout 800 --image fixtures/wsq/finger1_260x300.raw"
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
# Fingerprint: the master's finger, then another finger.
answer id "9"
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect sent 0x2F 0 0 11
click auth 1021
wait status "Leave master mode succeeded!!" 15000
expect sent 0x26
module "finger 1"
answer id "9"
click auth 1021
wait box "Enter master mode failed!!" 15000
expect box error "Enter master mode failed!!"
expect sent 0x2F 3 0 0
expect sent 0x2F 0 0 11
# A user who is not a master, by fingerprint.
answer id "1001"
click auth 1021
wait box "Enter master mode failed!!" 15000
expect box error "Enter master mode failed!!"
expect sent 0x2F 3 0 0
expect sent 0x2F 0 0 11
# The ID popup cancelled: only the query went out.
answer id cancel
click auth 1021
wait idle 15000
expect sent 0x2F 3 0 0
expect text auth 1021 "Enter master mode"
# Password: two popups.
click auth 1028
answer id "9"
answer id "bossy"
click auth 1021
wait box "Enter master mode failed!!" 15000
expect box error "Enter master mode failed!!"
expect sent 0x2F 3 0 0
expect sent 0x2F 1 0 27
answer id "9"
answer id cancel
click auth 1021
wait idle 15000
expect sent 0x2F 3 0 0
answer id "9"
answer id "bossbossboss123"
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect sent 0x2F 1 0 27
click auth 1021
wait status "Leave master mode succeeded!!" 15000
expect sent 0x26
# Device password: one popup, the password alone.
click auth 1030
answer id "open"
click auth 1021
wait box "Enter master mode failed!!" 15000
expect box error "Enter master mode failed!!"
expect sent 0x2F 3 0 0
expect sent 0x2F 2 0 16
answer id "opensesame"
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect sent 0x2F 2 0 16
click auth 1021
wait status "Leave master mode succeeded!!" 15000
expect sent 0x26
# Template: the master's finger as a template file, fetched first.
module "finger 7"
answer msg ok
answer file "master.min"
click auth 1010
wait box "The template was saved as *master.min." 15000
expect box info "The template was saved as *master.min."
wait status "Image Quality = *" 15000
expect sent 0x16 0 0 0
expect sent 0x68
module "finger 1"
answer msg ok
answer file "user.min"
click auth 1010
wait box "The template was saved as *user.min." 15000
expect box info "The template was saved as *user.min."
wait status "Image Quality = *" 15000
expect sent 0x16 0 0 0
expect sent 0x68
click auth 1029
answer id "9"
answer file "user.min"
click auth 1021
wait box "Enter master mode failed!!" 15000
expect box error "Enter master mode failed!!"
expect sent 0x2F 3 0 0
expect sent 0x2F 4 0 415
answer id "9"
answer file cancel
click auth 1021
wait idle 15000
expect sent 0x2F 3 0 0
answer id "9"
answer file "fixtures/empty.min"
click auth 1021
wait box "Cannot read the template file fixtures/empty.min: the file is empty" 15000
expect box error "Cannot read the template file fixtures/empty.min: the file is empty"
expect sent 0x2F 3 0 0
answer id "9"
answer file "master.min"
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect sent 0x2F 4 0 415
# The Main page's button leaves too.
tab 0
click main 1040
wait status "Leave master mode succeeded!!" 15000
expect sent 0x26
expect text main 1040 "Enter Master"
expect nobox
expect nosent

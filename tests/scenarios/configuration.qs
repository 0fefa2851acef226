# The Configuration page of a family-3 module: the whole read with each value in its own
# control, one Set per kind of control, the refusals that send nothing, Save and Set
# Default, the template count and capacity, the device password, and a speed change that
# ends the connection, the next one talking at the new speed.
demo "--users 1001:1"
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
tab 2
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
expect text config 1049 "3"
expect text config 1050 "47"
expect text config 1051 "63"
expect text config 1055 "5"
expect text config 1056 "6"
expect text config 1059 "65"
expect text config 1060 "50"
expect text config 1063 "12"
expect text config 1080 "30"
expect enabled config 1080 0
expect text config 1071 "80"
expect text config 1075 "17"
expect text config 1079 ""
expect text config 1073 ""
expect text config 1084 "1000"
expect checked config 1093 1
expect checked config 1066 1
expect checked config 1069 1
expect checked config 1065 0
expect checked config 1078 0
expect selected config 1077 1
expect selected config 1086 0
expect selected config 1088 5
expect selected config 1092 0
expect enabled config 1089 0
expect enabled config 1098 0
expect nobox
# One Set of each kind: an edit, a list, a check box.
set config 1049 "4"
click config 1052
wait box "Set system option succeeded!!" 15000
expect box info "Set system option succeeded!!"
expect sent 0x4C 0x21 4 0
select config 1077 2
click config 1074
wait box "Set system option succeeded!!" 15000
expect box info "Set system option succeeded!!"
expect sent 0x4C 0x10 2 0
click config 1078
wait box "Set system option succeeded!!" 15000
expect box info "Set system option succeeded!!"
expect sent 0x4C 0x01 1 0
expect enabled config 1080 1
# The Set buttons' own minimums, and an entry out of range while it is typed.
set config 1059 "35"
click config 1061
expect box info "Please input the correct value. (Range: 40 ~ 100)"
set config 1060 "29"
click config 1062
expect box info "Please input the correct value. (Range: 30 ~ 100)"
set config 1071 "4"
click config 1072
expect box info "Please input the correct value. (Range: 5 ~ 255)"
set config 1049 "9"
# Typing reports in place: the field is marked and the status line says why, no box.
expect nobox
expect status "Gain: Enter an integer between 1 and 8."
click config 1054
expect box warning "Enter an integer between 1 and 8."
expect nosent
set config 1049 "4"
set config 1059 "40"
click config 1061
wait box "Set system option succeeded!!" 15000
expect box info "Set system option succeeded!!"
expect sent 0x4C 0x32 40 0
# Save asks first.
answer box no
click config 1096
expect box question "Would you like to save currrent system information?"
expect nosent
answer box yes
click config 1096
wait box "System options are successfully saved." 15000
expect box question "Would you like to save currrent system information?"
expect box info "System options are successfully saved."
expect sent 0x4E
# Defaults: the popup, then the whole read again with the factory values.
click config 1097
wait box "Set default system options succeeded!!" 15000
expect box info "Set default system options succeeded!!"
wait idle 15000
expect sent 0x50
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
expect text config 1049 "3"
expect text config 1059 "65"
expect checked config 1078 0
expect enabled config 1080 0
expect nobox
# Four templates per user: the capacity halves.
select config 1092 1
click config 1091
wait box "Set and save template counts succeeded!!" 15000
expect box info "Set and save template counts succeeded!!"
wait idle 15000
expect sent 0x4F 4 0 0
expect sent 0x4D 0x50 0 0
expect sent 0x4D 0x03 0 0
expect text config 1084 "500"
expect selected config 1092 1
# The device password: both boxes, equal texts; emptied after every attempt.
set config 1100 "4321"
click config 1102
expect box error "Please type the password in both boxes"
expect text config 1100 ""
set config 1100 "4321"
set config 1101 "4322"
click config 1102
expect box error "Both passwords are not matched. Please retype your password in both boxes"
expect text config 1101 ""
set config 1100 "4321"
set config 1101 "4321"
click config 1102
wait box "Set master password succeeded!!" 15000
expect box info "Set master password succeeded!!"
expect sent 0x27 0 0 16
expect text config 1100 ""
expect text config 1101 ""
answer box yes
click config 1104
wait box "Delete master password succeeded!!" 15000
expect box question "Are you sure to delete master password?"
expect box info "Delete master password succeeded!!"
expect sent 0x2E
# Status and Cancel of this page.
click config 1106
wait status "Status =  Idle..." 15000
expect sent 0x62
click config 1105
wait status "Status of device is idle." 15000
expect sent 0x17
# Channel 0 to 19200 bps: the module answers at the old speed, then listens at the new one.
# The tool ends the connection itself and chooses the new speed for the next one.
select config 1086 3
click config 1085
wait box "Succeeded! Reconnection is essentially required to use this baudrate." 15000
expect box info "Succeeded! Reconnection is essentially required to use this baudrate."
expect sent 0x4C 0x48 3 0
expect tab 0
expect text main 1030 "Connect"
expect selected main 1119 2
expect enabled config 1095 1
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect text main 1016 "19200"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
expect nobox
expect nosent

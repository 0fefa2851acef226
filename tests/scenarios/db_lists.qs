# The DataBase page's Device list: 300 users and two masters come in two packets, sorted
# byte by byte, masters marked; a list of 600 needs three packets; deletions of checked
# rows and authority changes go row by row, and the list is read again after deletions.
demo "--users 1-300 --masters 9001-9002 --finger 9001 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
expect text main 1017 "302"
tab 1
answer id "9001"
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect sent 0x2F 0 0 11
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
click db 1090
wait idle 15000
expect sent 0x30 0 0 0
expect sent 0x30 0 1 0
expect sent 0x31 0 0 0
expect rows db 1085 302
# IDs that are numbers sort by value.
expect cell db 1085 0 1 "1"
expect cell db 1085 1 1 "2"
expect cell db 1085 2 1 "3"
expect cell db 1085 0 2 "USER"
expect cell db 1085 98 1 "99"
expect cell db 1085 299 1 "300"
expect cell db 1085 300 1 "9001"
expect cell db 1085 300 2 "MASTER"
expect cell db 1085 301 1 "9002"
expect cell db 1085 301 2 "MASTER"
# Two checked users deleted one after the other, then the list again.
checkrow db 1085 0 1
checkrow db 1085 98 1
click db 1092
wait box "Deletion succeeded!!" 15000
expect box info "Deletion succeeded!!"
wait idle 15000
expect sent 0x22 0 0 11
expect sent 0x22 0 0 11
expect sent 0x30 0 0 0
expect sent 0x30 0 1 0
expect sent 0x31 0 0 0
expect rows db 1085 300
expect cell db 1085 0 1 "2"
expect text main 1017 "300"
# Set Master on two users; a checked master stops it.
checkrow db 1085 0 1
checkrow db 1085 1 1
click db 1094
wait idle 15000
expect sent 0x24 1 0 11
expect sent 0x24 1 0 11
expect cell db 1085 0 2 "MASTER"
expect cell db 1085 1 2 "MASTER"
click db 1094
expect box error "The selected record is MASTER!"
click db 1095
wait idle 15000
expect sent 0x24 0 0 11
expect sent 0x24 0 0 11
expect cell db 1085 0 2 "USER"
click db 1086
click db 1086
click db 1095
expect box none "There is no selected item."
click db 1094
expect box error "There is no selected item!!"
# Delete All asks; No sends nothing.
answer box no
click db 1093
expect box question "Are you sure to delete?"
expect nobox
expect nosent

# Six hundred users: three packets.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--users 1-600"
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
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
click db 1090
wait idle 15000
expect sent 0x30 0 0 0
expect sent 0x30 0 1 0
expect sent 0x30 0 2 0
expect sent 0x31 0 0 0
expect rows db 1085 600
# Delete All Users, after Yes: the module is empty, the list is read again.
answer box yes
click db 1096
wait box "Deletion succeeded!!" 15000
expect box question "Are you sure to delete?"
expect box info "Deletion succeeded!!"
wait idle 15000
expect sent 0x23 1 0 0
expect sent 0x30 0 0 0
expect sent 0x31 0 0 0
expect rows db 1085 0
expect text main 1017 "0"
expect nobox
expect nosent

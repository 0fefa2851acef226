# Auto-On: the module identifies every finger put on the sensor by itself; meanwhile the
# work controls are off and the other tabs closed. A module left in Auto-On refuses the
# next connection until it is rebooted. Products without Auto-On refuse it at once.
demo "--users 1001:1,1002:2 --capture-time 100"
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
click auth 1011
wait box "Auto Identify configure succeeded!!!" 15000
expect box info "Auto Identify configure succeeded!!!"
expect sent 0x1A 1 0 0
expect text auth 1011 "Auto-On Disable"
expect enabled auth 1005 0
expect enabled auth 1021 0
expect enabled auth 1020 0
expect enabled auth 1011 1
expect enabled auth 1022 1
tab 0
expect box none "To use other functions, Auto-On should be stopped. "
expect tab 1
click auth 1022
wait status "Status =  Auto-On Mode!!!" 15000
expect sent 0x62
# A finger on the sensor: the module reports without being asked.
module "finger 2"
wait box "Auto Identification succeeded!!! (ID : 1002)" 15000
expect box info "Auto Identification succeeded!!! (ID : 1002)"
expect status "Auto Identification succeeded!!! (ID : 1002)"
module "finger none"
module "finger 5"
wait box "Auto Identification failed!!!" 15000
expect box error "Auto Identification failed!!!"
module "finger none"
click auth 1011
wait idle 15000
expect sent 0x1A 0 0 0
expect text auth 1011 "Auto-On Enable"
expect enabled auth 1005 1
expect enabled auth 1021 1
# Outside master mode the user management stays closed.
expect enabled auth 1136 0
expect enabled auth 1134 0
expect enabled auth 1135 0
expect enabled auth 1131 0
tab 0
expect tab 0
expect nobox
expect nosent
# Left in Auto-On when the cable is pulled, the module cannot make the next connection.
tab 1
click auth 1011
wait box "Auto Identify configure succeeded!!!" 15000
expect box info "Auto Identify configure succeeded!!!"
expect sent 0x1A 1 0 0
module "unplug"
wait box "Connection to the module was lost (COM1)." 15000
expect box error "Connection to the module was lost (COM1)."
module "plug"
select main 1119 5
click main 1030
wait box "Beacuse of the Auto-On, cannot make connection. Please reboot." 15000
expect box error "Beacuse of the Auto-On, cannot make connection. Please reboot."
expect sent 0x01
# The speed scan stopped: nothing else is tried.
sleep 1200
expect nobox
expect nosent
module "reboot"
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
# Product 51 has no Auto-On.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--product 51"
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
click auth 1011
expect box error "Not supported function!!"
expect status "Not supported function!!"
expect text auth 1011 "Auto-On Enable"
expect nobox
expect nosent

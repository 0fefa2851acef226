# Connecting to a family-3 module: Open, GetProductCode, GetVersion, SetTime with the PC
# clock, GetStatus, then the announcement, once. The demo module: 9600 bit/s, three users.
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect nobox
expect sent 0x01 0 0 0
expect sent 0x05 0 0 0
expect sent 0x04 0 0 0
expect sent 0x65 0 0 8
expect sent 0x62 0 0 0
expect nosent
expect status "Connection Succeeded!!!"
expect text main 1013 "QV-A54"
expect text main 1014 "1.50"
expect text main 1015 "COM1"
expect text main 1016 "9600"
expect text main 1017 "3"
expect text main 1018 "Idle..."
expect text main 1030 "Disconnect"
expect enabled main 1026 1
expect enabled main 1036 0
expect enabled main 1119 0
# Status asked again: no second announcement.
click main 1032
wait status "Status =  Idle..." 15000
expect nobox
# Disconnect sends nothing and returns the page to its first state.
click main 1030
expect text main 1030 "Connect"
expect text main 1013 ""
expect enabled main 1026 0
expect enabled main 1119 1
expect sent 0x62 0 0 0
expect nosent

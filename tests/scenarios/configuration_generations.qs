# The other generations: a family-4 module ends its read with the ID length and the
# adaptive count; a family-2 module reads with its own commands, firmware 1.3x without the
# four newer options (left empty), 1.40 with them; its Sets and Set Default go its own way.
demo "--product 0x4110"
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
expect sent 0x4D 0x52 0 0
expect sent 0x4D 0x53 0 0
expect text config 1079 "10"
expect text config 1073 "24"
expect text config 1084 ""
expect enabled config 1080 1
expect enabled config 1088 1
set config 1079 "12"
click config 1094
wait box "Set system option succeeded!!" 15000
expect box info "Set system option succeeded!!"
expect sent 0x4C 0x52 12 0
expect nobox
expect nosent

tab 0
click main 1030
expect text main 1030 "Connect"
demo "--product 0x3030 --firmware 0x130"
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
tab 2
wait idle 15000
expect sent 0x41
expect sent 0x43
expect sent 0x45 1
expect sent 0x45 2
expect sent 0x49
expect sent 0x4B
expect text config 1049 "3"
expect text config 1050 "47"
expect text config 1051 "63"
expect text config 1056 "6"
expect text config 1063 "12"
expect checked config 1093 1
expect checked config 1066 1
expect text config 1059 ""
expect enabled config 1059 0
expect enabled config 1061 0
expect text config 1071 ""
expect enabled config 1072 0
expect checked config 1069 0
expect text config 1075 ""
expect selected config 1092 0
# Contrast goes with gain and brightness in one request.
set config 1051 "40"
click config 1054
wait box "Set system option succeeded!!" 15000
expect box info "Set system option succeeded!!"
expect sent 0x40 0 0x32F28 0
click config 1093
wait box "Set system option succeeded!!" 15000
expect box info "Set system option succeeded!!"
expect sent 0x48 0 0 0
# Set Default: no popup until the read that follows is done.
click config 1097
wait box "Get default option succeeded!!" 15000
expect sent 0x50
expect sent 0x41
expect sent 0x43
expect sent 0x45 1
expect sent 0x45 2
expect sent 0x49
expect sent 0x4B
expect box info "Get default option succeeded!!"
expect text config 1051 "63"
expect checked config 1093 1
expect nobox
expect nosent

tab 0
click main 1030
expect text main 1030 "Connect"
demo "--product 0x3030 --firmware 0x140"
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
tab 2
wait idle 15000
expect sent 0x41
expect sent 0x43
expect sent 0x45 1
expect sent 0x45 2
expect sent 0x49
expect sent 0x4B
expect sent 0x4D 0x32 0 0
expect sent 0x4D 0x33 0 0
expect sent 0x4D 0x17 0 0
expect sent 0x4D 0x51 0 0
expect text config 1059 "65"
expect text config 1060 "50"
expect text config 1071 "80"
expect checked config 1069 1
expect enabled config 1059 1
expect nobox
expect nosent

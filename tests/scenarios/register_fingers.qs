# Several fingers on a family-4 module: RegisterFingers with the finger index in Param2
# (the third finger's scans are 0x20 and 0x22), "Would you like register more finger?"
# after each finger, and the tenth finger as the last one.
demo "--product 0x4110 --finger 5 --capture-time 50 --image fixtures/wsq/finger1_260x300.raw"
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
expect enabled auth 1140 0
# Three fingers, then No.
type auth 1137 "77"
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box no
click auth 1136
wait box "Register succeeded!!" 60000
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Register succeeded!!"
expect text main 1017 "1"
expect sent 0x38 0 0x0 27
expect sent 0x68
expect sent 0x38 0 0x2 0
expect sent 0x68
expect sent 0x38 0 0x10 0
expect sent 0x68
expect sent 0x38 0 0x12 0
expect sent 0x68
expect sent 0x38 0 0x20 0
expect sent 0x68
expect sent 0x38 0 0x22 0
expect sent 0x68
expect sent 0x38 0 0x4 0
expect nobox
expect nosent
# Yes after the tenth finger: the module keeps the ten fingers entered.
click auth 1139
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box yes
answer box ok
answer box yes
click auth 1136
wait box "Register succeeded!!" 60000
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Lift your fingertip!"
expect box info "Would you like register more finger?"
expect box info "Maximum fingerprint count exceeded!!\nEntered fingerprints will be saved automatically."
expect box info "Register succeeded!!"
expect text main 1017 "2"
expect sent 0x38 0 0x1 0
expect sent 0x68
expect sent 0x38 0 0x2 0
expect sent 0x68
expect sent 0x38 0 0x10 0
expect sent 0x68
expect sent 0x38 0 0x12 0
expect sent 0x68
expect sent 0x38 0 0x20 0
expect sent 0x68
expect sent 0x38 0 0x22 0
expect sent 0x68
expect sent 0x38 0 0x30 0
expect sent 0x68
expect sent 0x38 0 0x32 0
expect sent 0x68
expect sent 0x38 0 0x40 0
expect sent 0x68
expect sent 0x38 0 0x42 0
expect sent 0x68
expect sent 0x38 0 0x50 0
expect sent 0x68
expect sent 0x38 0 0x52 0
expect sent 0x68
expect sent 0x38 0 0x60 0
expect sent 0x68
expect sent 0x38 0 0x62 0
expect sent 0x68
expect sent 0x38 0 0x70 0
expect sent 0x68
expect sent 0x38 0 0x72 0
expect sent 0x68
expect sent 0x38 0 0x80 0
expect sent 0x68
expect sent 0x38 0 0x82 0
expect sent 0x68
expect sent 0x38 0 0x90 0
expect sent 0x68
expect sent 0x38 0 0x92 0
expect sent 0x68
expect sent 0x38 0 0x4 0
# The user with the automatic ID verifies by any of the ten.
answer id "1"
click auth 1005
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
expect nobox
expect nosent

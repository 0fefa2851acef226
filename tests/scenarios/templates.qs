# Templates fetched in the three formats, saved, and sent back by Instant Matching,
# Instant Verification and Instant Identification; then a family-2 module, which is
# told each template's format.
demo "--users 1001:1+2,1002:3 --finger 2 --capture-timeout 800 --image fixtures/wsq/finger1_260x300.raw"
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
# The module's own format: 404 bytes on an 11-byte-ID module.
answer msg ok
answer file "finger2.min"
click auth 1010
wait box "The template was saved as *finger2.min." 15000
expect box info "The template was saved as *finger2.min."
wait status "Image Quality = *" 15000
expect sent 0x16 0 0 0
expect sent 0x68
expect file "finger2.min" size 404
click auth 1025
answer msg ok
answer file "finger2-iso.min"
click auth 1010
wait box "The template was saved as *finger2-iso.min." 15000
expect box info "The template was saved as *finger2-iso.min."
wait status "Image Quality = *" 15000
expect sent 0x16 2 0 0
expect sent 0x68
click auth 1026
answer msg ok
answer file "finger2-ansi.min"
click auth 1010
wait box "The template was saved as *finger2-ansi.min." 15000
expect box info "The template was saved as *finger2-ansi.min."
wait status "Image Quality = *" 15000
expect sent 0x16 3 0 0
expect sent 0x68
# The message popup not confirmed: nothing is asked of the module.
answer msg cancel
click auth 1010
# The file dialog cancelled: nothing is saved, the quality is still asked for.
click auth 1024
answer msg ok
answer file cancel
click auth 1010
wait idle 15000
expect status "Image Quality = *"
expect sent 0x16 0 0 0
expect sent 0x68
# Instant Matching of each saved template against the live finger.
answer file "finger2.min"
click auth 1007
wait box "Instant Matching succeeded!!" 15000
expect box info "Instant Matching succeeded!!"
wait status "Image Quality = *" 15000
expect sent 0x15 0 0 404
expect sent 0x68
answer file "finger2-iso.min"
click auth 1007
wait box "Instant Matching succeeded!!" 15000
expect box info "Instant Matching succeeded!!"
wait status "Image Quality = *" 15000
expect sent 0x15 0 0 *
expect sent 0x68
module "finger 3"
answer file "finger2-ansi.min"
click auth 1007
wait box "Instant Matching failed!!" 15000
expect box error "Instant Matching failed!!"
wait status "Image Quality = *" 15000
expect sent 0x15 0 0 *
expect sent 0x68
# Instant Verification: the template against one user, no finger needed.
answer id "1001"
answer file "finger2-iso.min"
click auth 1008
wait box "Instant Verification succeeded!! (Index : 2)" 15000
expect box info "Instant Verification succeeded!! (Index : 2)"
expect status "Instant Verification succeeded!!"
expect sent 0x18 0 0 *
answer id "1002"
answer file "finger2.min"
click auth 1008
wait box "Instant Verification failed!!" 15000
expect box error "Instant Verification failed!!"
expect sent 0x18 0 0 415
# Instant Identification: the template against the whole database.
answer file "finger2-ansi.min"
click auth 1009
wait box "Instant Identification succeeded!! (ID : 1001, Index : 2)" 15000
expect box info "Instant Identification succeeded!! (ID : 1001, Index : 2)"
wait status "Image Quality = *" 15000
expect sent 0x19 1 0 *
expect sent 0x68
# An empty template file is refused before anything is sent.
answer file "fixtures/empty.min"
click auth 1009
expect box error "Cannot read the template file fixtures/empty.min: the file is empty"
expect nobox
expect nosent
# A family-2 module (firmware 0x140 has the ISO and ANSI formats) is asked for the format.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--product 0x3030 --firmware 0x140 --users 77:5 --finger 5 --capture-timeout 800 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x62
tab 1
expect enabled auth 1008 0
expect enabled auth 1009 0
expect enabled auth 1011 0
expect enabled auth 1029 0
expect enabled auth 1025 1
click auth 1025
answer msg ok
answer file "f2-iso.min"
click auth 1010
wait box "The template was saved as *f2-iso.min." 15000
expect box info "The template was saved as *f2-iso.min."
wait status "Image Quality = *" 15000
expect sent 0x16 2 0 0
expect sent 0x68
answer file "f2-iso.min"
answer radio 0 2
click auth 1007
wait box "Instant Matching succeeded!!" 15000
expect box info "Instant Matching succeeded!!"
wait status "Image Quality = *" 15000
expect sent 0x15 2 0 *
expect sent 0x68
# Told the wrong format, the module cannot read the template.
answer file "f2-iso.min"
answer radio 0 3
click auth 1007
wait box "Invalid Data!!!" 15000
expect box error "Invalid Data!!!"
expect sent 0x15 3 0 *
# The format popup cancelled: nothing is sent.
answer file "f2-iso.min"
answer radio cancel
click auth 1007
expect nobox
expect nosent

# One transfer at a time: while the module's users are downloaded on a slow line, a capture
# started on the Main page and a second download are refused, sending nothing, and the
# download ends with every record saved. Then the Main page's commands work again.
demo "--users 1-5 --baud 9600 --pace --finger 1"
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
tab 3
wait idle 15000
expect sent *
expect sent *
expect sent *
expect sent *
expect sent *
expect sent 0x2F 3
expect sent 0x4D 3
answer radio 1 0
click db 1091
expect sent 0x30 1 0
tab 0
click main 1026
expect box warning "Users are being downloaded. Wait until it ends."
expect status "Users are being downloaded. Wait until it ends."
tab 3
click db 1091
expect box warning "Users are being downloaded. Wait until it ends."
wait box "DB Downloading is completed!!*" 60000
expect box info "DB Downloading is completed!!*"
expect sent 0x36 1
expect sent 0x36 2
expect sent 0x36 2
expect sent 0x36 2
expect sent 0x36 2
expect nosent
expect file "1.rec" size 844
expect file "5.rec" size 844
tab 0
click main 1032
wait status "Status =  Idle..." 15000
expect sent 0x62

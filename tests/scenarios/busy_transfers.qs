# The busy row on a slow line: a download, an upload and a log read each count their
# steps in the bar and the status line, block every command that would start another
# transfer (with the reason as the command's tool tip) and can be cancelled from the row.
demo "--users 1-6 --baud 9600 --pace --logs 60 --log-page 10"
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect progress none
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
tab 3
wait idle 15000

# Download of all users: counted, commands blocked, Disconnect free; cancelled midway.
answer radio 1 0
click db 1091
wait progress 2 60000
expect status "Downloading users 2 of 6*"
expect progress 2 6
expect blocked db 1091 "Users are being downloaded. Wait until it ends."
expect blocked db 1099 "Users are being downloaded*"
expect blocked main 1026 "Users are being downloaded*"
expect blocked main 1030 ""
expect enabled window 1164 1
click window 1164
wait said "Download cancelled: 3 of 6 records saved.*" 60000
expect progress none
expect blocked db 1091 ""
expect blocked main 1026 ""
expect file "1.rec" size 844
expect file "3.rec" size 844
expect nobox

# Upload of the three saved records into an empty module: counted and blocking like the
# download, to its end.
tab 0
click main 1030
demo "--baud 9600 --pace --logs 60 --log-page 10"
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
tab 3
wait idle 15000
select db 1121 1
answer files "1.rec" "2.rec" "3.rec"
click db 1098
expect rows db 1085 3
click db 1086
click db 1099
wait progress 1 60000
expect status "Uploading users 1 of 3*"
expect progress 1 3
expect blocked db 1091 "*"
expect blocked main 1026 "*"
wait box "Upload completed!!" 60000
expect box info "Upload completed!!"
wait idle 15000
expect progress none
expect blocked main 1026 ""

# The log read counts its packets; a cancel asks for no more and saves nothing.
tab 4
click extra 1148
wait progress 2 60000
expect status "Reading the log, packet 2 of *"
expect blocked extra 1148 "*"
expect blocked db 1091 "*"
expect blocked main 1026 "*"
click window 1164
wait said "Log read cancelled after packet * of *: * records were read and not saved." 60000
wait idle 15000
expect progress none
expect blocked extra 1148 ""
expect nobox

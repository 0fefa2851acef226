# The demo module as a new user meets it, the same in a script as in the desktop program:
# three users and no master, so master mode opens at the first press and a download of all
# users saves their three records.
click main 1030
wait box "Connection Succeeded!!!" 15000
expect text main 1016 "9600"
expect text main 1017 "3"
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
tab 3
wait idle 15000
answer radio 1 0
click db 1091
wait box "DB Downloading is completed!!*" 30000
expect file "1001.rec" size 844
expect file "1002.rec" size 844
expect file "1003.rec" size 844

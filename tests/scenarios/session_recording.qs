# The session recording: every frame on the line is kept, saved from the packet tracer's
# menu as pcapng or CSV; a password typed for a verification or held in a user record
# never reaches either file; a reply with a wrong checksum and a short frame are kept as
# they came.
demo "--users 1001:1+2,1002:3:secret --finger 1"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
tab 1
# Verification by password: the ID, then the password in the popups.
click auth 1058
answer id "1002"
answer id "secret"
click auth 1005
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Quality Check Failed!!!" 15000
# A reply the line damaged, then a short frame of the module's own.
module "fault corrupt-header GetStatus once"
click auth 1022
sleep 500
module "short 0x1B 1 0"
sleep 300
# A user record, downloaded and sent back: all of it but the ID, the authority and the
# time stamp is hidden (the password "secret" among it).
click auth 1021
wait status "Enter master mode succeeded!!" 15000
tab 3
wait idle 15000
click db 1090
wait idle 15000
expect cell db 1085 1 1 "1002"
checkrow db 1085 1 1
answer radio 0 0
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!!*"
select db 1121 1
answer files "1002.rec"
click db 1098
click db 1086
click db 1099
wait idle 15000
expect box error "Used ID!!!"
answer file "session.csv"
menu window 1002 "Save session..."
wait box "The session was saved: * frames. (session.csv)"
expect box info "The session was saved: * frames. (session.csv)"
expect file "session.csv" lines "time,direction,line,command,param1,param2,datasize,errorcode,result,data,masked,last_byte,cause" 1
expect file "session.csv" lines "*,sent,COM1,Open,*" 1
expect file "session.csv" lines "*,sent,COM1,Verify,0x1,0x0,27,0x0,,31303032*2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a,36..52,*" 1
# Each request says what sent it, the reply the time of its last byte; the line's events.
expect file "session.csv" lines "*,sent,COM1,Verify,*,\"script *: Authentication&User / Verification, answered OK to \"\"Input your ID\"\", answered OK to \"\"Input your password\"\"\"" 1
expect file "session.csv" lines "*,sent,COM1,GetProgress,*, after the Verify reply\"" 1
expect file "session.csv" lines "*,sent,COM1,Open,*,script *: Main / Connect" 1
expect file "session.csv" lines "*,received,COM1,Open,0x1,*,Succeeded!!!,,,*Z," 1
expect file "session.csv" lines "*,event,COM1,,,,,,opened * at 115200 bit/s,,,," 1
expect file "session.csv" lines "*,received,COM1,DownloadUser,0x1,*,844,0x0,Succeeded!!!,*31303032*2a2a*,\"37..861, 868..869\",*" 1
expect file "session.csv" lines "*,sent,COM1,UploadUser,0x1,0x0,844,0x0,,*31303032*2a2a*,\"37..861, 868..869\",*" 1
expect file "session.csv" lines "*,received,COM1,Verify,0x1,*,Succeeded!!!,*" 1
expect file "session.csv" lines "*,received,COM1,GetStatus,*,bad header checksum,*" 1
expect file "session.csv" lines "*,received,COM1,short 0x1B,0x1,0x0,,,,*" 1
expect file "session.csv" lines "*736563726574*" 0
answer file "session.pcapng"
menu window 1002 "Save session..."
wait box "The session was saved: * frames. (session.pcapng)"
expect box info "The session was saved: * frames. (session.pcapng)"
expect file "session.pcapng" lines "*secret*" 0
# Cleared, there is nothing to save.
menu window 1002 "Clear session"
expect status "The session recording was cleared."
menu window 1002 "Save session..."
wait box "No frames have been recorded yet."
expect box info "No frames have been recorded yet."

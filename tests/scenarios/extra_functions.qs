# The Extra Functions page against the simulated module: the whole event log read over
# several packets and saved, compared byte for byte with the module's own listing of its
# records; a log selection beyond the log; No to the save question; a save into a folder
# that does not exist, then another file; a second Download refused and a lost packet
# asked again; custom data written, read back and deleted; the manual clock refused and
# accepted, then read back; the outputs switched.
demo "--users 1-3 --logs 300 --log-page 200 --image fixtures/wsq/finger1_260x300.raw"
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
tab 4
expect checked extra 1116 1
expect enabled extra 1128 0

# All logs: 300 made-up records and the master-mode entry, in two packets.
answer box yes
answer file "all.log"
click extra 1148
wait box "Log data were saved successfully!! (*)" 20000
expect box question "Save log data as a file?"
expect box info "Log data were saved successfully!! (*)"
expect sent 0x32 3 0 0
expect sent 0x32 3 1 0
module "loglisting module.log"
expect file "all.log" same "module.log"

# Nth previous beyond the log.
click extra 1147
expect enabled extra 1128 1
type extra 1128 "9x"
expect box none "Please input the numeral character only."
expect text extra 1128 ""
type extra 1128 "9999"
click extra 1148
wait box "Logs are not existed!!" 15000
expect box error "Logs are not existed!!"
expect sent 0x32 0 9999 0

# The last written record; No to the save question writes nothing.
click extra 1145
answer box no
click extra 1148
wait box "Save log data as a file?" 15000
expect box question "Save log data as a file?"
expect sent 0x32 2 0 0

# A folder that does not exist, then another file.
click extra 1116
answer box yes
answer file "missing/all.log"
answer box ok
answer box yes
answer file "second.log"
click extra 1148
wait box "Log data were saved successfully!! (*)" 20000
expect box question "Save log data as a file?"
expect box error "Cannot save the log missing/all.log: No such file or directory"
expect box question "Choose another file?"
expect box info "Log data were saved successfully!! (*)"
expect sent 0x32 3 0 0
expect sent 0x32 3 1 0
module "loglisting module2.log"
expect file "second.log" same "module2.log"

# Download and Delete All pressed while the log comes are refused; the packet lost on the
# way is asked again after 10 s, and the file holds every record once, in order.
module "fault drop GetLogData once after 1"
click extra 1148
click extra 1148
expect box warning "The log is being downloaded. Wait until it ends."
click extra 1149
expect box warning "The log is being downloaded. Wait until it ends."
answer box yes
answer file "third.log"
wait box "Log data were saved successfully!! (*)" 30000
expect box question "Save log data as a file?"
expect box info "Log data were saved successfully!! (*)"
expect sent 0x32 3 0 0
expect sent 0x32 3 1 0
expect sent 0x32 3 1 0
expect file "third.log" same "module2.log"

# Custom data: written, read back, an unwritten block, deleted.
set extra 1120 "16"
set extra 1122 "Hello "
expect text extra 1121 "5"
click extra 1123
wait box "Write custom data succeeded!!" 15000
expect box info "Write custom data succeeded!!"
expect sent 0x2C 16 6 6
set extra 1115 "16"
set extra 1117 "5"
click extra 1119
wait text extra 1118 "Hello" 15000
expect sent 0x2B 16 5 0
set extra 1115 "4000"
click extra 1119
wait box "Read custom data failed!!" 15000
expect box info "Read custom data failed!!"
expect sent 0x2B 4000 5 0
click extra 1124
wait box "Delete custom block succeeded!!" 15000
expect box info "Delete custom block succeeded!!"
expect sent 0x2D 0 0 0
expect text extra 1122 ""
set extra 1115 "16"
set extra 1117 "5"
click extra 1119
wait box "Read custom data failed!!" 15000
expect box info "Read custom data failed!!"
expect sent 0x2B 16 5 0

# The clock typed by hand: refusals send nothing.
click extra 1041
expect enabled extra 1033 1
set extra 1033 "2100"
set extra 1034 "02"
set extra 1035 "29"
set extra 1036 "10"
set extra 1037 "20"
set extra 1038 "30"
click extra 1039
expect box error "Wrong Day!!! (Range: 1 ~ 28)"
set extra 1034 "13"
click extra 1039
expect box error "Wrong Month!!! (Range: 1 ~ 12)"
set extra 1033 "2000"
set extra 1034 "02"
set extra 1038 ""
click extra 1039
expect box error "Input Second!!! (Range: 0 ~ 59)"
expect nosent
set extra 1038 "30"
click extra 1039
wait box "Set Time succeeded!!!" 15000
expect box info "Set Time succeeded!!!"
expect sent 0x65 0 0 8
click extra 1040
wait text extra 1031 "2000-02-29 10:2?:??" 15000
expect sent 0x66 0 0 0

# The outputs.
select extra 1143 1
click extra 1051
wait status "Succeeded!!!" 15000
expect sent 0x67 0x40 1 0
select extra 1143 0
click extra 1052
wait idle 15000
expect status "Succeeded!!!"
expect sent 0x67 1 0 0
expect nobox
expect nosent

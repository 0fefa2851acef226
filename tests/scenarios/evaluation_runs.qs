# Evaluation runs of captures and enrolments: images kept as files, a run stopped midway
# that keeps what it measured, the guards while a run goes on, users enrolled and deleted
# again, and a run ended by a pulled cable.
demo "--users 1001:1+2 --finger 1 --capture-time 40 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
tab 6

# Captures, each image kept as a bitmap in this folder.
select eval 1201 0
expect enabled eval 1202 0
set eval 1203 "thumb"
set eval 1204 "3"
answer file "."
click eval 1206
expect text eval 1208 "."
select eval 1207 1
click eval 1211
wait status "Evaluation finished: 3 attempts." 60000
expect nobox
expect file "thumb_00001.bmp" size 79078
expect file "thumb_00003.bmp" size 79078
expect cell eval 1218 7 0 "Capture ms"
expect chart eval 1220 "Image quality | attempts: 0 0 0 0 0 0 0 0 3 0"

# A long run with a pause: other tabs stay closed while it goes on.
click eval 1206
set eval 1204 "1000"
set eval 1205 "100"
click eval 1211
wait status "Evaluation: 4 of 1000 attempts" 60000
tab 1
wait said "To use other functions, the evaluation run should be stopped." 1000
expect nobox
expect tab 6
# Stopped while the module captures: the attempt under way is dropped.
wait progress 6 60000
click eval 1212
wait status "Evaluation stopped after 5 attempts." 60000
expect nobox
expect cell eval 1218 1 1 "5 of 1000"
expect enabled eval 1211 1
answer file "stopped.csv"
click eval 1216
wait box "The attempts were saved. (stopped.csv)"
expect box info "The attempts were saved. (stopped.csv)"
expect file "stopped.csv" lines "*,captures,,thumb,1,Succeeded!!!,*,*,*" 5
expect file "stopped.csv" lines "*" 6
tab 1
expect tab 1

# Enrolment needs master mode; each user enrolled is deleted again.
click auth 1021
wait status "Enter master mode succeeded!!" 15000
tab 6
select eval 1201 4
set eval 1202 "5000"
set eval 1204 "4"
set eval 1205 "0"
click eval 1211
wait status "Evaluation finished: 4 attempts." 60000
expect nobox
expect cell eval 1218 2 1 "0.00 % (0 of 4)"
expect cell eval 1218 3 1 "0.00 % .. 48.99 %; rule of three 75.00 %"
expect cell eval 1218 4 1 "100.00 % (4 of 4)"
answer file "enrol.csv"
click eval 1216
wait box "The attempts were saved. (enrol.csv)"
expect box info "The attempts were saved. (enrol.csv)"
expect file "enrol.csv" lines "*,enrolment,5003,thumb,1,Succeeded!!!,*" 1
# The run deleted 5000 again, so a run that keeps its user enrols 5000 once more; the
# next one finds the ID used.
set eval 1204 "1"
click eval 1210
click eval 1211
wait status "Evaluation finished: 1 attempts." 60000
click eval 1211
wait status "Evaluation finished: 1 attempts." 60000
expect cell eval 1218 6 0 "Result 4"
expect cell eval 1218 6 1 "1 x Used ID!!!"

# A pulled cable ends the run; the attempts measured stay.
set eval 1204 "1000"
set eval 1205 "100"
select eval 1201 0
click eval 1211
wait status "Evaluation: 3 of 1000 attempts" 60000
module "finger none"
module "unplug"
wait box "*" 15000
expect box error "Connection to the module was lost (COM1)."
expect status "Connection to the module was lost (COM1)."
expect tab 0
module "plug"
module "finger 1"
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
tab 6
expect enabled eval 1211 1
expect cell eval 1218 1 1 "2 of 1000"

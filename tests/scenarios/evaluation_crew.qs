# A crew run: the page asks for each finger of the crew in turn, large and plain, and
# waits for Go (or Enter) before its attempts; Skip leaves a finger out. The test plays
# the subjects by placing the finger the prompt names on the simulated module. Results
# come per subject, with a subsets bootstrap interval beside the plain one, and the CSV
# names each attempt's subject and finger. An impostor run of the crew is the full cross
# comparison: every finger against every other subject's ID.
demo "--users 1001:1+2,1002:3 --finger 1 --capture-time 5"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
tab 6

# Genuine, per subject, two attempts per enrolled finger.
select eval 1201 1
set eval 1228 "fixtures/crew.csv"
expect enabled eval 1202 0
expect enabled eval 1203 0
set eval 1204 "2"
set eval 1226 "Lab A"
expect enabled eval 1233 0
click eval 1211
wait text eval 1232 "Subject Ana, right index" 5000
expect enabled eval 1233 1
expect enabled eval 1234 1
expect progress 0 6
module "finger 1"
key eval enter
wait text eval 1232 "Subject Ana, right middle" 5000
expect cell eval 1218 1 1 "2 of 6"
module "finger 2"
click eval 1233
wait text eval 1232 "Subject Ben, left index" 5000
# Ben is away today.
click eval 1234
wait status "Evaluation finished: 4 attempts, 2 skipped." 5000
expect nobox
expect enabled eval 1211 1
expect text eval 1232 ""
expect enabled eval 1233 0
expect cell eval 1218 1 1 "4 of 6 (2 skipped)"
expect cell eval 1218 4 0 "FNMR"
expect cell eval 1218 4 1 "0.00 % (0 of 4)"
answer file "crew.csv"
click eval 1216
wait box "The attempts were saved. (crew.csv)"
expect box info "The attempts were saved. (crew.csv)"
expect file "crew.csv" lines "*,genuine,1001,right index,1,*,match,*,0,0,Ana,," 2
expect file "crew.csv" lines "*,genuine,1001,right middle,1,*,match,*,0,0,Ana,," 2
answer file "crew.txt"
click eval 1217
wait box "The summary was saved. (crew.txt)"
expect box info "The summary was saved. (crew.txt)"
expect file "crew.txt" lines "crew: crew.csv (3 subjects, 4 fingers)" 1
expect file "crew.txt" lines "crew order: per subject" 1
expect file "crew.txt" lines "attempts asked: 2 per finger (6 in all)" 1

# Impostor: the cross comparison, round robin, one attempt per finger and ID. Each
# prompt names the finger; the ID it meets is another subject's.
select eval 1201 2
select eval 1231 1
set eval 1204 "1"
click eval 1211
wait text eval 1232 "Subject Ana, right index" 5000
module "finger 1"
key eval enter
wait text eval 1232 "Subject Ana, right middle" 5000
module "finger 2"
key eval enter
wait text eval 1232 "Subject Ben, left index" 5000
module "finger 3"
key eval enter
wait text eval 1232 "Subject Cho, right thumb" 5000
module "finger 5"
key eval enter
wait status "Evaluation finished: 5 attempts." 5000
expect nobox
expect cell eval 1218 1 1 "5 of 5"
answer file "cross.csv"
click eval 1216
wait box "The attempts were saved. (cross.csv)"
expect box info "The attempts were saved. (cross.csv)"
expect file "cross.csv" lines "*,impostor,1002,right index,*,Ana,," 1
expect file "cross.csv" lines "*,impostor,1002,right middle,*,Ana,," 1
expect file "cross.csv" lines "*,impostor,1001,left index,*,Ben,," 1
expect file "cross.csv" lines "*,impostor,1001,right thumb,*,Cho,," 1
expect file "cross.csv" lines "*,impostor,1002,right thumb,*,Cho,," 1

# Identification of every crew finger, enrolled or not: FNIR and FPIR in one run.
select eval 1201 3
select eval 1231 0
set eval 1204 "2"
click eval 1211
wait text eval 1232 "Subject Ana, right index" 5000
module "finger 1"
key eval enter
wait text eval 1232 "Subject Ana, right middle" 5000
module "finger 2"
key eval enter
wait text eval 1232 "Subject Ben, left index" 5000
module "finger 3"
key eval enter
wait text eval 1232 "Subject Cho, right thumb" 5000
module "finger 5"
key eval enter
wait status "Evaluation finished: 8 attempts." 5000
expect nobox
answer file "ident.txt"
click eval 1217
wait box "The summary was saved. (ident.txt)"
expect box info "The summary was saved. (ident.txt)"
expect file "ident.txt" lines "fnir: 0.00 % (0 of 6)*" 1
expect file "ident.txt" lines "fpir: 0.00 % (0 of 2)*" 1
expect file "ident.txt" lines "fnir over subjects: *" 1
expect file "ident.txt" lines "subsets bootstrap: *" 2
expect file "ident.txt" lines "subject Ana: FNIR 0.00 % (0 of 4)*" 1
expect file "ident.txt" lines "subject Cho: FPIR 0.00 % (0 of 2)*" 1

# Evaluation runs recover the rates a simulated population is configured with, in the
# standard terms: a module that fails to acquire one capture in twenty, rejects one
# genuine comparison in ten, accepts one impostor comparison in twenty and fails one
# enrolment in five. Genuine verifications give FTA, FNMR and FRR (with FTA + FNMR x
# (1 - FTA) beside it), impostor verifications FMR and FAR, identification of an enrolled
# finger FNIR under "accept within up to 2 attempts", of a finger that is not enrolled
# FPIR, and enrolments FTE; each configured rate lies within its 95 % interval. The CSV
# and the summary carry the run id, the run's conditions and every figure.
demo "--users 1001:1+2,1002:3 --finger 1 --frr 0.1 --far 0.05 --fta 0.05 --fte 0.2 --capture-time 5 --capture-timeout 100 --quality 70 --quality-spread 20"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
tab 6
expect tab 6

# Genuine: finger 1 is the first finger of 1001.
select eval 1201 1
set eval 1202 "1001"
set eval 1203 "right index"
set eval 1204 "300"
set eval 1226 "Test bench"
set eval 1227 "simulated population, one seed"
click eval 1211
expect enabled eval 1211 0
expect enabled eval 1212 1
wait status "Evaluation finished: 300 attempts." 120000
expect nobox
expect cell eval 1218 1 1 "300 of 300"
expect cell eval 1218 2 0 "FTA"
expect cell eval 1218 2 1 "4.00 % (12 of 300)"
# FTA 0.05, FNMR 0.1 and FRR 0.05 + 0.1 x 0.95 = 0.145 lie within their intervals.
expect cell eval 1218 3 1 "2.30 % .. 6.86 %"
expect cell eval 1218 4 1 "12 x Capture Time Out!!!"
expect cell eval 1218 5 0 "FNMR"
expect cell eval 1218 5 1 "11.46 % (33 of 288)"
expect cell eval 1218 6 1 "8.28 % .. 15.66 %"
expect cell eval 1218 7 1 "300, accept within 1 attempt"
expect cell eval 1218 8 0 "FRR"
expect cell eval 1218 8 1 "15.00 % (45 of 300)"
expect cell eval 1218 9 1 "11.40 % .. 19.48 %"
expect cell eval 1218 10 1 "15.00 %"
expect cell eval 1218 11 1 "85.00 % (255 of 300)"
expect cell eval 1218 16 0 "Response ms"
expect cell eval 1218 16 1 "mean *(n 288)"
expect cell eval 1218 17 0 "FTA ms"
expect cell eval 1218 17 1 "mean 10*(n 12)"
expect cell eval 1218 18 1 "12 FTA, 0 warm-up, 0 more during user action"
expect cell eval 1218 19 1 "linear interpolation (type 7)"
expect cell eval 1218 21 0 "Run id"
expect cell eval 1218 28 1 "5"
answer file "genuine.csv"
click eval 1216
wait box "The attempts were saved. (genuine.csv)"
expect box info "The attempts were saved. (genuine.csv)"
expect file "genuine.csv" lines "*" 301
expect file "genuine.csv" lines "time,run,id,finger,result,result_text,quality,capture_ms,total_ms,run_id,attempt,outcome,transaction,warm_up,user_action,subject,security_level,expected_id" 1
expect file "genuine.csv" lines "*,genuine,1001,right index,1,Succeeded!!!,*,,*,2???????T??????Z-??????,*,match,*,0,0,,," 255
expect file "genuine.csv" lines "*,genuine,1001,right index,2,Failed!!!,*,,*,2???????T??????Z-??????,*,non-match,*,0,0,,," 33
expect file "genuine.csv" lines "*,genuine,1001,right index,7,Capture Time Out!!!,,,*,2???????T??????Z-??????,*,fta,*,0,0,,," 12
answer file "genuine.txt"
click eval 1217
wait box "The summary was saved. (genuine.txt)"
expect box info "The summary was saved. (genuine.txt)"
expect file "genuine.txt" lines "run id: 2???????T??????Z-??????" 1
expect file "genuine.txt" lines "product: QV-A54 (code 0x36)" 1
expect file "genuine.txt" lines "verification security level: 5" 1
expect file "genuine.txt" lines "identification security level: 6" 1
expect file "genuine.txt" lines "line: COM1 at 115200 bit/s" 1
expect file "genuine.txt" lines "operator: Test bench" 1
expect file "genuine.txt" lines "note: simulated population, one seed" 1
expect file "genuine.txt" lines "fta: 4.00 % (12 of 300), 95 % CI 2.30 % .. 6.86 %" 1
expect file "genuine.txt" lines "fnmr: 11.46 % (33 of 288), 95 % CI 8.28 % .. 15.66 %" 1
expect file "genuine.txt" lines "frr: 15.00 % (45 of 300), 95 % CI 11.40 % .. 19.48 %" 1
expect file "genuine.txt" lines "frr from attempts, fta + fnmr x (1 - fta): 15.00 %" 1
expect file "genuine.txt" lines "percentiles: percentiles by linear interpolation*" 1
expect file "genuine.txt" lines "total ms: n 288, *" 1

# Impostor: finger 3 belongs to 1002, not to 1001. FMR 0.05 and FAR 0.05 x 0.95 lie
# within their intervals.
module "finger 3"
select eval 1201 2
set eval 1203 "left middle"
click eval 1211
wait status "Evaluation finished: 300 attempts." 120000
expect nobox
expect cell eval 1218 5 0 "FMR"
expect cell eval 1218 5 1 "5.02 % (14 of 279)"
expect cell eval 1218 6 1 "3.01 % .. 8.25 %"
expect cell eval 1218 8 0 "FAR"
expect cell eval 1218 8 1 "4.67 % (14 of 300)"
expect cell eval 1218 9 1 "2.80 % .. 7.68 %"
expect cell eval 1218 10 0 "  FMR x (1 - FTA)"
expect cell eval 1218 10 1 "4.67 %"

# Identification of finger 3, enrolled as 1002, accepting within up to 2 attempts: a
# transaction misses only after two misses (0.145 x 0.145 = 0.021).
select eval 1201 3
set eval 1202 "1002"
select eval 1224 1
set eval 1204 "200"
click eval 1211
wait status "Evaluation finished: 200 attempts." 120000
expect nobox
expect cell eval 1218 2 0 "Expected ID"
expect cell eval 1218 2 1 "1002"
expect cell eval 1218 6 0 "Identified as expected"
expect cell eval 1218 6 1 "174"
expect cell eval 1218 9 1 "176, accept within 2 attempts (1 attempts undecided)"
expect cell eval 1218 10 0 "FNIR"
expect cell eval 1218 10 1 "1.14 % (2 of 176)"
expect cell eval 1218 11 1 "0.31 % .. 4.05 %"
answer file "identify.csv"
click eval 1216
wait box "The attempts were saved. (identify.csv)"
expect box info "The attempts were saved. (identify.csv)"
expect file "identify.csv" lines "*,identification,1002,left middle,1,*,expected-id,*,0,0,,,1002" 174
expect file "identify.csv" lines "*,identification,,left middle,2,*,no-id,*,0,0,,,1002" 20
expect file "identify.csv" lines "*,200,no-id,,0,0,,,1002" 1

# Identification of finger 5, not enrolled: any ID is a false positive (0.05 x 0.95).
module "finger 5"
click eval 1223
expect enabled eval 1202 0
select eval 1224 0
click eval 1211
wait status "Evaluation finished: 200 attempts." 120000
expect nobox
expect cell eval 1218 2 1 "not enrolled"
expect cell eval 1218 7 0 "Another ID"
expect cell eval 1218 7 1 "11"
expect cell eval 1218 10 0 "FPIR"
expect cell eval 1218 10 1 "5.50 % (11 of 200)"
expect cell eval 1218 11 1 "3.10 % .. 9.58 %"

# Enrolments, which need master mode: one in five fails, and a failure to acquire in
# either scan fails it too (1 - 0.95 x 0.95 x 0.8 = 0.278).
module "finger 1"
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
tab 6
select eval 1201 4
set eval 1202 "5000"
set eval 1204 "100"
click eval 1211
wait status "Evaluation finished: 100 attempts." 120000
expect nobox
expect cell eval 1218 2 0 "FTE"
expect cell eval 1218 2 1 "25.00 % (25 of 100)"
expect cell eval 1218 3 1 "17.55 % .. 34.30 %"
answer file "enrol.txt"
click eval 1217
wait box "The summary was saved. (enrol.txt)"
expect box info "The summary was saved. (enrol.txt)"
expect file "enrol.txt" lines "fte: 25.00 % (25 of 100), 95 % CI 17.55 % .. 34.30 %" 1
expect file "enrol.txt" lines "ms per enrolment: n 75, *" 1

# Evaluation runs measure the matcher's error rates: a genuine run against a module that
# rejects one live finger in ten, an impostor run against one that accepts one in twenty,
# and an identification run; each run's attempts are saved as CSV and compared with the
# figures on the page.
demo "--users 1001:1+2,1002:3 --finger 1 --frr 0.1 --far 0.05 --capture-time 5 --quality 70 --quality-spread 20"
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
set eval 1204 "200"
click eval 1211
expect enabled eval 1211 0
expect enabled eval 1212 1
wait status "Evaluation finished: 200 attempts." 120000
expect nobox
expect cell eval 1218 1 1 "200 of 200"
expect cell eval 1218 2 0 "False rejection rate"
expect cell eval 1218 2 1 "10.50 % (21 of 200)"
# The rate's 95 % interval holds the module's own 0.1.
expect cell eval 1218 3 1 "6.97 % .. 15.52 %"
expect cell eval 1218 4 0 "Success rate"
expect cell eval 1218 4 1 "89.50 % (179 of 200)"
expect cell eval 1218 8 0 "Result 1"
expect cell eval 1218 8 1 "179 x Succeeded!!!"
expect cell eval 1218 9 0 "Result 2"
expect cell eval 1218 9 1 "21 x Failed!!!"
expect chart eval 1220 "Image quality | attempts: 0 0 0 0 0 56 41 55 46 2"
expect chart eval 1222 "Along the run | success %: 100 100 100 50 100 75 75 *| quality: 68.25 70.75 *"
expect chart eval 1221 "Response time | attempts: *"
# Every attempt is a row of the CSV, the rejections among them.
answer file "genuine.csv"
click eval 1216
wait box "The attempts were saved. (genuine.csv)"
expect box info "The attempts were saved. (genuine.csv)"
expect file "genuine.csv" lines "*" 201
expect file "genuine.csv" lines "time,run,id,finger,result,result_text,quality,capture_ms,total_ms" 1
expect file "genuine.csv" lines "*,genuine,1001,right index,1,Succeeded!!!,*,,*" 179
expect file "genuine.csv" lines "*,genuine,1001,right index,2,Failed!!!,*,,*" 21
answer file "genuine.txt"
click eval 1217
wait box "The summary was saved. (genuine.txt)"
expect box info "The summary was saved. (genuine.txt)"
expect file "genuine.txt" lines "false rejection rate: 10.50 % (21 of 200), 95 % CI 6.97 % .. 15.52 %" 1
expect file "genuine.txt" lines "attempts: 200" 1

# Impostor: finger 3 belongs to 1002, not to 1001.
module "finger 3"
select eval 1201 2
set eval 1203 "left middle"
click eval 1211
wait status "Evaluation finished: 200 attempts." 120000
expect nobox
expect cell eval 1218 2 0 "False acceptance rate"
expect cell eval 1218 2 1 "7.50 % (15 of 200)"
# The interval holds the module's own 0.05.
expect cell eval 1218 3 1 "4.60 % .. 12.00 %"
answer file "impostor.csv"
click eval 1216
wait box "The attempts were saved. (impostor.csv)"
expect box info "The attempts were saved. (impostor.csv)"
expect file "impostor.csv" lines "*,impostor,1001,left middle,1,*" 15

# Identification: finger 3 is found as 1002, or now and then not at all.
select eval 1201 3
set eval 1204 "50"
click eval 1211
wait status "Evaluation finished: 50 attempts." 120000
expect nobox
expect cell eval 1218 2 0 "Success rate"
expect cell eval 1218 2 1 "94.00 % (47 of 50)"
answer file "identify.csv"
click eval 1216
wait box "The attempts were saved. (identify.csv)"
expect box info "The attempts were saved. (identify.csv)"
expect file "identify.csv" lines "*,identification,1002,left middle,1,*" 47

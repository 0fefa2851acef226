# Operating points across security levels: a genuine and an impostor run, each swept over
# verification levels 3, 5 and 7 (set in master mode before each block and set back to
# the level found when the run ends). The simulated module's matcher trades false
# non-matches for false matches as the level rises; the page tabulates the operating
# points, names the levels closest to FMR 1 % and 0.1 %, and Save Report writes them
# with the DET plot. A sweep cut off by a pulled cable is named at the next connection,
# and the level it left is set back once master mode is entered.
demo "--users 1001:1+2,1002:3 --finger 1 --frr 0.1 --far 0.05 --capture-time 5"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
tab 6

# Without master mode a sweep is refused before anything is sent.
select eval 1201 1
set eval 1202 "1001"
set eval 1204 "200"
set eval 1230 "3,5,7"
click eval 1211
expect box none "To access this menu, master authority is essentially required."
expect status "*master authority is essentially required."
expect enabled eval 1211 1
set eval 1230 "3-x"
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
tab 6
click eval 1211
wait box "Please input the security levels to sweep*"
expect box error "Please input the security levels to sweep as numbers from 1 to 9*"
set eval 1230 "3,5,7"

# Genuine: finger 1 against its own ID, 200 attempts at each level.
click eval 1211
wait status "Evaluation finished: 600 attempts. The verification security level is back at 5." 120000
expect nobox
expect cell eval 1218 1 1 "600 of 600"
expect cell eval 1218 2 0 "Level 3"
expect cell eval 1218 2 1 "FNMR *"
expect cell eval 1218 4 0 "Level 7"

# Impostor: finger 3 against 1001.
module "finger 3"
select eval 1201 2
click eval 1211
wait status "Evaluation finished: 600 attempts. The verification security level is back at 5." 120000
expect nobox
expect cell eval 1218 2 1 "FMR *"
expect cell eval 1218 5 0 "DET level 3"
expect cell eval 1218 5 1 "FMR *; FNMR *"
expect cell eval 1218 7 0 "DET level 7"
expect cell eval 1218 8 0 "DET closest to FMR 1 %"
expect cell eval 1218 8 1 "level *"
expect cell eval 1218 9 0 "DET closest to FMR 0.1 %"
answer file "sweep.html"
click eval 1235
wait box "The report was saved. (sweep.html)"
expect box info "The report was saved. (sweep.html)"
expect file "sweep.html" lines "<svg * id=?det? *" 1
expect file "sweep.html" lines "<g class=?point? data-label=?level 3? *" 1
answer file "sweep.csv"
click eval 1216
wait box "The attempts were saved. (sweep.csv)"
expect box info "The attempts were saved. (sweep.csv)"
expect file "sweep.csv" lines "*,impostor,1001,*,,3," 200
expect file "sweep.csv" lines "*,impostor,1001,*,,7," 200
answer file "sweep.txt"
click eval 1217
wait box "The summary was saved. (sweep.txt)"
expect box info "The summary was saved. (sweep.txt)"
expect file "sweep.txt" lines "security levels swept: 3, 5, 7 (verification security level)" 1
expect file "sweep.txt" lines "level 5: FMR *; FNMR *" 1
expect file "sweep.txt" lines "closest to FMR 1 %: level *" 1

# The cable is pulled while the sweep runs at level 3, in the pause after an attempt.
select eval 1201 1
module "finger 1"
set eval 1204 "20"
set eval 1205 "1000"
set eval 1230 "3,7"
click eval 1211
wait progress 3 15000
sleep 300
module "unplug"
wait box "Connection to the module was lost (COM1)." 15000
expect box error "Connection to the module was lost (COM1)."
module "plug"
answer box ok
answer box yes
click main 1030
wait box "The security-level sweep on COM1 was cut off when the line was lost: the module was left at verification security level 3 (it was 5 before the sweep).*" 15000
expect box info "Connection Succeeded!!!"
expect box question "The security-level sweep on COM1 was cut off*Set it back to 5 now?"
expect status "Enter master mode to set the verification security level back to 5."
tab 1
click auth 1021
wait box "The verification security level is back at 5." 15000
expect box info "The verification security level is back at 5."
expect nobox

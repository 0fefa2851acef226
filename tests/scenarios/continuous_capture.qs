# Continuous capture: each image adds to "Succeeded:", each time-out to "Failed:" after
# its box; stopping in the middle drops the next reply.
demo "--capture-timeout 600"
module "finger 2"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
click main 1027
expect text main 1027 "Capture End"
expect enabled main 1026 0
expect enabled main 1030 1
# Wait on the counts: the status line moves on to the next capture at once.
wait text main 1021 "2" 15000
module "finger none"
wait box "Capture Time Out!!!" 15000
expect box error "Capture Time Out!!!"
expect text main 1022 "1"
module "finger 2"
sleep 600
# Disconnect is refused while the run goes on.
click main 1030
expect box none "Please stop the continuous capture before disconnect."
click main 1027
expect text main 1027 "Capture Start"
expect enabled main 1026 1
wait idle 15000

# Nobody answers: seven attempts, then "Connection is failed." and a page still ready.
module "fault drop any always"
click main 1030
wait box "Connection is failed." 30000
expect box none "Connection is failed."
expect nobox
expect text main 1030 "Connect"
expect enabled main 1119 1

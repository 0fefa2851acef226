# Nobody answers: seven attempts, then "Connection is failed." naming the port, the speeds
# tried and why, and a page still ready.
module "fault drop any always"
click main 1030
expect status "Connecting to COM* at * bit/s..."
wait box "Connection is failed.*" 30000
expect box error "Connection is failed.?Port COM*, speeds tried (bit/s): *, 9600, 14400, 19200, 38400, 57600, 115200.?The module did not answer Open within * ms at any of them*"
expect status "Connection is failed.*"
expect nobox
expect text main 1030 "Connect"
expect enabled main 1119 1

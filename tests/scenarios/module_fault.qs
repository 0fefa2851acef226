# A reply that says the request reached the module corrupted: the tool tells the user,
# and the tracer shows the error code.
module "fault errorcode2 GetStatus once"
type about 1150 "62"
click about 1156
wait box "Checksum error*"
expect box none "Checksum error occurred!!!"
wait idle
expect cell window 1002 1 0 "RCV"
expect cell window 1002 1 5 "0x2"
# Once only: the next request is answered as usual.
type about 1150 "62"
click about 1156
wait idle
expect cell window 1002 3 5 "0x0"
expect nobox

# The demo module counts every byte on its line, noise included, and says so to the
# control line "stats": a recording of the session can be checked against it.
module "stats"
expect module "stats line sent=0 received=0"
module "fault noise 7"
click main 1030
wait box "Connection Succeeded!!!" 15000
wait idle 15000
# Five replies of 25 bytes, each after 7 bytes of noise; five requests of 25 bytes, the
# clock's with 8 bytes of data and their checksum.
module "stats"
expect module "stats line sent=160 received=137"
module "finger none"
expect module ""

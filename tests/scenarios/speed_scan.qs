# The module answers only at 57600 bit/s and the box says 9600: the box's speed first,
# then 9600, 14400, 19200, 38400 and 57600 from the list; the sixth attempt connects.
demo "--baud 57600"
click main 1030
wait box "Connection Succeeded!!!" 24000
expect sent 0x01
expect sent 0x01
expect sent 0x01
expect sent 0x01
expect sent 0x01
expect sent 0x01
expect sent 0x05
expect text main 1016 "57600"
expect selected main 1119 4

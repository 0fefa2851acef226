# A family-2 module gets GetStatus after GetVersion, and no SetTime.
demo "--product 0x3030 --firmware 0x0143"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x62
expect nosent
expect text main 1013 "QV-S30"
expect text main 1014 "1.43"

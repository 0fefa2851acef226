# One capture of a family-3 module: 21 blocks with their percentages, the image, and
# the quality; then a capture without a finger times out.
demo "--capture-timeout 800 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
answer msg ok
click main 1026
wait status "Image Quality = *" 15000
# Every block asked for in turn.
expect sent 0x63 0 0 0
expect sent 0x63 0 1 0
expect sent 0x63 0 2 0
expect sent 0x63 0 3 0
expect sent 0x63 0 4 0
expect sent 0x63 0 5 0
expect sent 0x63 0 6 0
expect sent 0x63 0 7 0
expect sent 0x63 0 8 0
expect sent 0x63 0 9 0
expect sent 0x63 0 10 0
expect sent 0x63 0 11 0
expect sent 0x63 0 12 0
expect sent 0x63 0 13 0
expect sent 0x63 0 14 0
expect sent 0x63 0 15 0
expect sent 0x63 0 16 0
expect sent 0x63 0 17 0
expect sent 0x63 0 18 0
expect sent 0x63 0 19 0
expect sent 0x63 0 20 0
expect sent 0x68
# Saved as RAW and BMP, each file has the layout's size; reopening gives the same bytes.
answer file "capture.raw"
click main 1029
expect box info "File saved successfully! (capture.raw)"
expect file "capture.raw" size 78000
# The print on the sensor was this fixture: the file holds exactly its bytes.
expect file "capture.raw" sha256 "fc9cca5a966daffadf51b261fb08231b6d1df2d048dfb128f667ee03e1583657"
answer file "capture.bmp"
click main 1029
expect box info "File saved successfully! (capture.bmp)"
expect file "capture.bmp" size 79078
answer file "capture.bmp"
click main 1028
answer file "capture-again.raw"
click main 1029
expect box info "File saved successfully! (capture-again.raw)"
expect file "capture-again.raw" sha256 "fc9cca5a966daffadf51b261fb08231b6d1df2d048dfb128f667ee03e1583657"
# WSQ: saved compressed (about 5:1) and opened again.
answer file "capture.WSQ"
click main 1029
expect box info "File saved successfully! (capture.WSQ)"
answer file "capture.WSQ"
click main 1028
expect nobox
# Capture time-out: no finger on the sensor.
module "finger none"
answer msg ok
click main 1026
wait box "Capture Time Out!!!" 15000
expect box error "Capture Time Out!!!"
expect status "Capture Time Out!!!"

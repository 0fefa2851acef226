# User records: downloads of checked rows in each template format and of all users, the
# Host list from record files (good and bad ones), and an upload of every record into an
# empty module, whose list then matches the first one: a module clone. A user whose ID
# cannot name a file is skipped and said so.
demo "--users 1-4,../x:7 --masters 9:9 --finger 9 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
tab 1
answer id "9"
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
expect sent 0x2F 0 0 11
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
click db 1090
wait idle 15000
expect sent 0x30 0 0 0
expect sent 0x31 0 0 0
expect rows db 1085 6
expect cell db 1085 5 1 "../x"
expect cell db 1085 0 1 "1"
expect cell db 1085 1 1 "2"
# Nothing checked.
answer radio 0 1
click db 1091
expect box error "There is no selected item!!"
# Users 1 and 2 in each format; the file is named after the user.
checkrow db 1085 0 1
checkrow db 1085 1 1
answer radio 0 0
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x36 0 1 11
expect sent 0x36 0 1 11
expect file "1.rec" size 844
expect file "2.rec" size 844
# The records as the module delivered them, byte for byte.
expect file "1.rec" sha256 "6718502da83f19c6efa040a2389c203d6a65af817caff9cc808b28679998a4ee"
expect file "2.rec" sha256 "c8ef2a5c78aed9319ee976d28852bf4f13380a1e1fc028d2d2ae607e6aeb56f9"
answer radio 0 1
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!!*"
expect sent 0x36 0 17 11
expect sent 0x36 0 17 11
expect file "1.rec" size 860
expect file "1.rec" sha256 "c27a3276cb508c0718b848fa3cb4dcb9722fd13f5c3df12a2e067d6625588405"
expect file "2.rec" sha256 "9f9373b6a7a8697d9d700ee931141c82fdbd978224a3ffbcf513e586ab2c2e5a"
answer radio 0 2
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!!*"
expect sent 0x36 0 19 11
expect sent 0x36 0 19 11
expect file "1.rec" size 352
expect file "1.rec" sha256 "475fd81a5c3b0e1cb3db513dc3a6204bd43cfbd110589f0777a4a6ffa66c3d18"
expect file "2.rec" sha256 "6508d0126b4547fca0f336e1a612e874d998e4e9a1951c492db9182067968200"
answer radio 0 3
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!!*"
expect sent 0x36 0 21 11
expect sent 0x36 0 21 11
expect file "1.rec" size 356
expect file "1.rec" sha256 "72c25fbd6b7fa4aba996f605679efe63de87ea1c19072cae2d642a228e2931f7"
expect file "2.rec" sha256 "545800fdc7a057ae6b47501e43c83eb268036d00388008bee43c9cbffab42e61"
# All users in the old format: the one with an unsafe ID is skipped, the rest are saved.
answer radio 1 0
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box error "A user whose ID cannot name a file was skipped (ID bytes: 2E 2E 2F 78)."
expect box info "DB Downloading is completed!!*"
expect sent 0x30 1 0 0
expect sent 0x36 1 1 0
expect sent 0x36 2 1 0
expect sent 0x36 2 1 0
expect sent 0x36 2 1 0
expect sent 0x36 2 1 0
expect sent 0x36 2 1 0
expect file "1.rec" size 844
expect file "3.rec" size 844
expect file "4.rec" size 844
expect file "9.rec" size 844
expect file "1.rec" sha256 "6718502da83f19c6efa040a2389c203d6a65af817caff9cc808b28679998a4ee"
expect file "2.rec" sha256 "c8ef2a5c78aed9319ee976d28852bf4f13380a1e1fc028d2d2ae607e6aeb56f9"
expect nobox
expect nosent

# An empty module of the same kind takes the records.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--finger 1 --image fixtures/wsq/finger1_260x300.raw"
select main 1119 5
click main 1030
wait box "Connection Succeeded!!!" 15000
expect box info "Connection Succeeded!!!"
expect sent 0x01
expect sent 0x05
expect sent 0x04
expect sent 0x65
expect sent 0x62
expect text main 1017 "0"
tab 1
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
select db 1121 1
expect enabled db 1098 1
expect enabled db 1090 0
# Files that are not records of this module are refused; a missing one stops the rest.
answer msg ok
answer file "bad.REC"
tab 1
click auth 1010
wait box "The template was saved as *bad.REC." 15000
expect box info "The template was saved as *bad.REC."
wait status "Image Quality = *" 15000
expect sent 0x16 0 0 0
expect sent 0x68
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
answer files "bad.REC" "1.rec" "missing.rec" "2.rec"
click db 1098
expect box info "Not supported file!!"
expect box error "File is not existed!!"
expect rows db 1085 1
expect cell db 1085 0 1 "1"
expect cell db 1085 0 2 "USER"
expect cell db 1085 0 3 "2010-03-01 09:00:00"
expect cell db 1085 0 4 "844"
click db 1100
expect rows db 1085 0
answer files "1.rec" "2.rec" "3.rec" "4.rec" "9.rec"
click db 1098
expect rows db 1085 5
expect cell db 1085 4 2 "MASTER"
click db 1086
# The progress popup closed at once: asked whether to quit, No shows it again and the
# upload goes on.
answer progress cancel
answer box no
click db 1099
wait box "Upload completed!!" 15000
expect box warning "Do you want to really quit updating process?\nIt would cause wrong operation."
expect box info "Upload completed!!"
wait idle 15000
expect sent 0x35 1 0 844
expect sent 0x35 1 0 844
expect sent 0x35 1 0 844
expect sent 0x35 1 0 844
expect sent 0x35 1 0 844
expect sent 0x30 1 0 0
expect text main 1017 "5"
# The clone's list matches the first module's.
select db 1121 0
click db 1090
wait idle 15000
expect sent 0x30 0 0 0
expect sent 0x31 0 0 0
expect rows db 1085 5
expect cell db 1085 0 1 "1"
expect cell db 1085 4 1 "9"
expect cell db 1085 4 2 "MASTER"
# A cloned user verifies with the finger of the original.
tab 1
answer id "1"
click auth 1005
wait box "Verification Succeeded!!! (Index : 0)" 15000
expect box info "Verification Succeeded!!! (Index : 0)"
wait status "Image Quality = *" 15000
expect sent 0x11 0 0 11
expect sent 0x68
expect nobox
expect nosent

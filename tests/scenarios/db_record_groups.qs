# User records of a module of each product-code group make the round trip: downloaded into
# files named after their users, opened in the Host list, uploaded into an empty module of
# the same kind, and downloaded from that module again byte for byte. Group A (product 2:
# a family-3 module with 10-character IDs and no time stamps) in both its forms, 827 bytes
# and 843 in the module's layout; group B (product 54) and group C (product 0x4060) in the
# module's layout.

# Group A: the short form names its file after the ID at byte 1 (123456789, all of it).
demo "--product 2 --users 1-2,123456789:3:pw123 --masters 9:9 --finger 9 --image fixtures/wsq/finger1_260x300.raw"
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
expect sent 0x2F 0 0 10
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
answer radio 1 0
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x30 1 0 0
expect sent 0x36 1 1 0
expect sent 0x36 2 1 0
expect sent 0x36 2 1 0
expect sent 0x36 2 1 0
expect file "123456789.rec" size 827
expect file "1.rec" sha256 "6f2b40b8f40bffbc939361da96589395c371af9d553b04cbdef652135b060cc5"
expect file "123456789.rec" sha256 "5db9ed6863a3d546151ffc0c27cf2cc3d49520805f92b218652f8f9ff94293a1"
expect file "2.rec" sha256 "2eb733a87377de222d5d009d89cb6060940316cda0733c9650a0c40b20a01d7e"
expect file "9.rec" sha256 "d01d611f656b8ea62cfe56b6e6fa82731627d7cec92be749bf3dece9a49f4e73"
tab 0
click main 1030
expect text main 1030 "Connect"
# An empty module of the same kind takes the files.
demo "--product 2 --image fixtures/wsq/finger1_260x300.raw"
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
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
select db 1121 1
answer files "1.rec" "123456789.rec" "2.rec" "9.rec"
click db 1098
expect nobox
expect rows db 1085 4
expect cell db 1085 1 1 "123456789"
expect cell db 1085 1 2 "USER"
expect cell db 1085 1 3 ""
expect cell db 1085 1 4 "827"
expect cell db 1085 3 1 "9"
expect cell db 1085 3 2 "MASTER"
click db 1086
click db 1099
wait box "Upload completed!!" 15000
expect box info "Upload completed!!"
wait idle 15000
expect sent 0x35 1 0 827
expect sent 0x35 1 0 827
expect sent 0x35 1 0 827
expect sent 0x35 1 0 827
expect sent 0x30 1 0 0
expect text main 1017 "4"
expect status "Upload completed!!"
select db 1121 0
click db 1090
wait idle 15000
expect sent 0x30 0 0 0
expect sent 0x31 0 0 0
expect rows db 1085 4
expect cell db 1085 3 1 "123456789"
expect cell db 1085 2 1 "9"
expect cell db 1085 2 2 "MASTER"
# The clone's records are the original's.
answer radio 1 0
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x30 1 0 0
expect sent 0x36 1 1 0
expect sent 0x36 2 1 0
expect sent 0x36 2 1 0
expect sent 0x36 2 1 0
expect file "1.rec" sha256 "6f2b40b8f40bffbc939361da96589395c371af9d553b04cbdef652135b060cc5"
expect file "123456789.rec" sha256 "5db9ed6863a3d546151ffc0c27cf2cc3d49520805f92b218652f8f9ff94293a1"
expect file "2.rec" sha256 "2eb733a87377de222d5d009d89cb6060940316cda0733c9650a0c40b20a01d7e"
expect file "9.rec" sha256 "d01d611f656b8ea62cfe56b6e6fa82731627d7cec92be749bf3dece9a49f4e73"
# The module's layout: 843 bytes, the ID at byte 5.
answer radio 1 1
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x30 1 0 0
expect sent 0x36 1 17 0
expect sent 0x36 2 17 0
expect sent 0x36 2 17 0
expect sent 0x36 2 17 0
expect file "123456789.rec" size 843
expect file "1.rec" sha256 "4d203d2e67126d64e8209ee9cb97d20f39b59e0fc94bee442f9b6138dd63a867"
expect file "123456789.rec" sha256 "3bf11c6ff97389ac64ad2aa69e76c4c738cc7dfbaaf31f2ecc70486375aac42f"
expect file "2.rec" sha256 "ddf95640a67a6326e632256ffbbcff031cc73dd5cc81ea113866906ef5f57543"
expect file "9.rec" sha256 "0bbe4ddb7c348e71f11d5b51b4b034f75d232330cb3a67870fa96035cab9c8f5"
tab 0
click main 1030
expect text main 1030 "Connect"
# An empty module of the same kind takes the files.
demo "--product 2 --image fixtures/wsq/finger1_260x300.raw"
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
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
select db 1121 1
answer files "1.rec" "123456789.rec" "2.rec" "9.rec"
click db 1098
expect nobox
expect rows db 1085 4
expect cell db 1085 1 1 "123456789"
expect cell db 1085 1 2 "USER"
expect cell db 1085 1 3 ""
expect cell db 1085 1 4 "843"
expect cell db 1085 3 1 "9"
expect cell db 1085 3 2 "MASTER"
click db 1086
click db 1099
wait box "Upload completed!!" 15000
expect box info "Upload completed!!"
wait idle 15000
expect sent 0x35 17 0 843
expect sent 0x35 17 0 843
expect sent 0x35 17 0 843
expect sent 0x35 17 0 843
expect sent 0x30 1 0 0
expect text main 1017 "4"
expect status "Upload completed!!"
select db 1121 0
answer radio 1 1
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x30 1 0 0
expect sent 0x36 1 17 0
expect sent 0x36 2 17 0
expect sent 0x36 2 17 0
expect sent 0x36 2 17 0
expect file "1.rec" sha256 "4d203d2e67126d64e8209ee9cb97d20f39b59e0fc94bee442f9b6138dd63a867"
expect file "123456789.rec" sha256 "3bf11c6ff97389ac64ad2aa69e76c4c738cc7dfbaaf31f2ecc70486375aac42f"
expect file "2.rec" sha256 "ddf95640a67a6326e632256ffbbcff031cc73dd5cc81ea113866906ef5f57543"
expect file "9.rec" sha256 "0bbe4ddb7c348e71f11d5b51b4b034f75d232330cb3a67870fa96035cab9c8f5"

# Group B: the module's layout is 860 bytes and shows the enrolment time.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--product 54 --users 1-2,123456789:3:pw123 --masters 9:9 --finger 9 --image fixtures/wsq/finger1_260x300.raw"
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
answer radio 1 1
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x30 1 0 0
expect sent 0x36 1 17 0
expect sent 0x36 2 17 0
expect sent 0x36 2 17 0
expect sent 0x36 2 17 0
expect file "123456789.rec" size 860
expect file "1.rec" sha256 "c27a3276cb508c0718b848fa3cb4dcb9722fd13f5c3df12a2e067d6625588405"
expect file "123456789.rec" sha256 "e7577d961fa93df00039a828e8b0f67064f26fa26d8909772058d10eafc25270"
expect file "2.rec" sha256 "9f9373b6a7a8697d9d700ee931141c82fdbd978224a3ffbcf513e586ab2c2e5a"
expect file "9.rec" sha256 "cd86f28215467b3088574363973c293681b5e7a5c4984efc2e469335b554a061"
tab 0
click main 1030
expect text main 1030 "Connect"
# An empty module of the same kind takes the files.
demo "--product 54 --image fixtures/wsq/finger1_260x300.raw"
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
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
tab 3
wait idle 15000
expect sent 0x4D 3 0 0
select db 1121 1
answer files "1.rec" "123456789.rec" "2.rec" "9.rec"
click db 1098
expect nobox
expect rows db 1085 4
expect cell db 1085 1 1 "123456789"
expect cell db 1085 1 2 "USER"
expect cell db 1085 1 3 "2010-03-01 09:02:00"
expect cell db 1085 1 4 "860"
expect cell db 1085 3 1 "9"
expect cell db 1085 3 2 "MASTER"
click db 1086
click db 1099
wait box "Upload completed!!" 15000
expect box info "Upload completed!!"
wait idle 15000
expect sent 0x35 17 0 860
expect sent 0x35 17 0 860
expect sent 0x35 17 0 860
expect sent 0x35 17 0 860
expect sent 0x30 1 0 0
expect text main 1017 "4"
expect status "Upload completed!!"
select db 1121 0
answer radio 1 1
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x30 1 0 0
expect sent 0x36 1 17 0
expect sent 0x36 2 17 0
expect sent 0x36 2 17 0
expect sent 0x36 2 17 0
expect file "1.rec" sha256 "c27a3276cb508c0718b848fa3cb4dcb9722fd13f5c3df12a2e067d6625588405"
expect file "123456789.rec" sha256 "e7577d961fa93df00039a828e8b0f67064f26fa26d8909772058d10eafc25270"
expect file "2.rec" sha256 "9f9373b6a7a8697d9d700ee931141c82fdbd978224a3ffbcf513e586ab2c2e5a"
expect file "9.rec" sha256 "cd86f28215467b3088574363973c293681b5e7a5c4984efc2e469335b554a061"

# Group C: one long form of the templates' own lengths.
tab 0
click main 1030
expect text main 1030 "Connect"
demo "--product 0x4060 --users 1-2,123456789:3:pw123 --masters 9:9 --finger 9 --image fixtures/wsq/finger1_260x300.raw"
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
answer radio 1 1
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x30 1 0 0
expect sent 0x36 1 32 0
expect sent 0x36 2 32 0
expect sent 0x36 2 32 0
expect sent 0x36 2 32 0
expect file "123456789.rec" size 508
expect file "1.rec" sha256 "918f98c114dc4041008f0c9d2d08d1e70819e99af6170ed83e3accc2344ec584"
expect file "123456789.rec" sha256 "68cefd021a5713b1d29d3e27dd74f0cf9c36c5575cf6037bd9b42d0c025acd3d"
expect file "2.rec" sha256 "857056c9a6ce20264a2571e21768f84976ca4c783b6ff583fa5402aee73d3a55"
expect file "9.rec" sha256 "08d04e5464aecde897900dc1f938ce81dde0fb5c11551ad7fa702894aa4b462f"
tab 0
click main 1030
expect text main 1030 "Connect"
# An empty module of the same kind takes the files.
demo "--product 0x4060 --image fixtures/wsq/finger1_260x300.raw"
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
click auth 1021
wait status "Enter master mode succeeded!!" 15000
expect sent 0x2F 3 0 0
tab 3
wait idle 15000
select db 1121 1
answer files "1.rec" "123456789.rec" "2.rec" "9.rec"
click db 1098
expect nobox
expect rows db 1085 4
expect cell db 1085 1 1 "123456789"
expect cell db 1085 1 2 "USER"
expect cell db 1085 1 3 "2010-03-01 09:02:00"
expect cell db 1085 1 4 "508"
expect cell db 1085 3 1 "9"
expect cell db 1085 3 2 "MASTER"
click db 1086
click db 1099
wait box "Upload completed!!" 15000
expect box info "Upload completed!!"
wait idle 15000
expect sent 0x35 32 0 316
expect sent 0x35 32 0 508
expect sent 0x35 32 0 424
expect sent 0x35 32 0 532
expect sent 0x30 1 0 0
expect text main 1017 "4"
expect status "Upload completed!!"
select db 1121 0
answer radio 1 1
click db 1091
wait box "DB Downloading is completed!!*" 15000
expect box info "DB Downloading is completed!! (.)"
expect sent 0x30 1 0 0
expect sent 0x36 1 32 0
expect sent 0x36 2 32 0
expect sent 0x36 2 32 0
expect sent 0x36 2 32 0
expect file "1.rec" sha256 "918f98c114dc4041008f0c9d2d08d1e70819e99af6170ed83e3accc2344ec584"
expect file "123456789.rec" sha256 "68cefd021a5713b1d29d3e27dd74f0cf9c36c5575cf6037bd9b42d0c025acd3d"
expect file "2.rec" sha256 "857056c9a6ce20264a2571e21768f84976ca4c783b6ff583fa5402aee73d3a55"
expect file "9.rec" sha256 "08d04e5464aecde897900dc1f938ce81dde0fb5c11551ad7fa702894aa4b462f"
expect nobox
expect nosent

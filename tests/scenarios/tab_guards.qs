# While no module is connected, every other tab says why in a box and the status line,
# and the Main tab stays.
expect tab 0
tab 1
expect box none "To use other functions, please make sure the connection. "
expect tab 0
expect status "To use other functions, please make sure the connection. "
tab 2
expect box none "To use other functions, please make sure the connection. "
expect tab 0
tab 3
expect box none "To use other functions, please make sure the connection. "
expect tab 0
tab 4
expect box none "To use other functions, please make sure the connection. "
expect tab 0
tab 5
expect box none "To use other functions, please make sure the connection. "
expect tab 0
expect selected window 1000 0
expect nobox
# No guard asks the module anything.
expect nosent

# The port list is read again each time it is opened; the chosen port stays chosen.
expect selected main 1117 0
select main 1117 1
dropdown main 1117
expect selected main 1117 1

# The runner's own check: a check that does not hold ends the run with status 1, naming
# the line, what was expected and what was seen.
tab 1
expect tab 1
expect nobox

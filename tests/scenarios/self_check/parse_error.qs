# The runner's own check: a line the language does not know ends the run with status 2
# before anything runs.
tab 1
expect tabs 1

# The runner's own check: a wait that runs out ends the run with status 1.
wait status "Never shown" 200

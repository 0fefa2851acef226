#!/bin/bash
# A session of the tool, recorded as it happens (--record) while a scenario plays against
# the demo module, then:
#  - read by tshark with the dissector: each frame's direction, command, Param1 and
#    checksum state (or short-frame code) must be what the tool's own CSV of the same
#    session says, the damaged reply and the short frame included;
#  - replayed by the simulator (--replay): the same scenario, without the demo module,
#    must come to the same result without the tool departing from the recording (but
#    for the clock it sets at connection);
#  - searched for the password the scenario typed and the one its user record holds: no
#    file and no output holds it.
# Usage: recorded_session.sh HEADLESS MODSIM SCRIPT DISSECTOR FIXTURES
set -u
headless=$1 modsim=$2 script=$3 dissector=$4 fixtures=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-recorded-XXXXXXXX") || exit 1
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "recorded session: $*" >&2
  exit 1
}
cd "$work" || exit 1
ln -s "$fixtures" fixtures
command -v tshark >/dev/null || fail "tshark is missing: run 'make deps' (or apt-get install -y tshark)"

"$headless" --demo --transcript --records . --record rec.pcapng --script "$script" >run1.txt 2>&1 ||
  fail "the scenario failed while recording:"$'\n'"$(tail -20 run1.txt)"
[ -s rec.pcapng ] || fail "--record wrote nothing"

# One line per frame: direction (1 received, 2 sent), then "short,CODE" or
# "COMMAND,PARAM1,good|bad".
from_csv() {
  tail -n +2 "$1" | while IFS=, read -r _ direction _ command param1 _ _ _ result _; do
    d=2
    [ "$direction" = received ] && d=1
    [ "$direction" = event ] && { echo event; continue; }
    case "$command" in
      unframed) echo "$d,unframed" ;;
      short\ *) echo "$d,short,$(printf '%d' "${command#short }")" ;;
      *)
        state=good
        [ "$result" = "bad header checksum" ] && state=bad
        echo "$d,$command,$(printf '%d' "$param1"),$state"
        ;;
    esac
  done
}
from_tshark() {
  HOME="$work" tshark -X lua_script:"$dissector" -r "$1" -T fields -E 'separator=|' -e quorvel.direction \
    -e quorvel.command_name -e quorvel.param1 -e quorvel.header_checksum.status -e quorvel.short.code \
    -e quorvel.event.text -e quorvel.unframed 2>tshark.err |
    while IFS='|' read -r d command param1 state code event unframed; do
      if [ -n "$event" ]; then echo event
      elif [ -n "$unframed" ]; then echo "$d,unframed"
      elif [ -n "$code" ]; then echo "$d,short,$(printf '%d' "$code")"
      else echo "$d,$command,$param1,$state"; fi
    done
}
from_csv session.csv >csv.txt
from_tshark session.pcapng >dissected.txt
[ -s csv.txt ] || fail "the scenario saved no CSV"
grep -q ',GetStatus,.*,bad$' csv.txt || fail "the damaged reply is not in the CSV"
grep -q ',short,27$' csv.txt || fail "the short frame is not in the CSV"
diff csv.txt dissected.txt >diff.txt || fail "tshark reads the session otherwise than the tool wrote it:"$'\n'"$(cat diff.txt tshark.err)"
# The masked ranges (a password, a user record) as tshark reads them from the packet
# comments are those of the CSV's last column.
# (The eleventh column; the ten before it hold no commas.)
masked_csv() { tail -n +2 "$1" | sed -E 's/^([^,]*,){10}//; s/^("[^"]*"|[^,]*),.*/\1/' | tr -d '" '; }
masked_tshark() {
  HOME="$work" tshark -X lua_script:"$dissector" -r "$1" -T fields -E aggregator=, -e quorvel.masked 2>>tshark.err |
    tr -d ' '
}
masked_csv session.csv >masked-csv.txt
masked_tshark session.pcapng >masked-dissected.txt
grep -q ',' masked-csv.txt || fail "no frame of the CSV has several masked ranges (a record)"
diff masked-csv.txt masked-dissected.txt >diff.txt ||
  fail "tshark reads other masked ranges than the tool wrote:"$'\n'"$(cat diff.txt)"
# The live recording holds the same frames as the session saved from the menu.
# (The live file goes on after the save: the port's closing when the program ends.)
from_tshark rec.pcapng >live.txt
head -n "$(wc -l <dissected.txt)" live.txt >live-saved.txt
diff dissected.txt live-saved.txt >diff.txt || fail "the live recording differs from the saved session:"$'\n'"$(cat diff.txt)"
[ "$(tail -n +"$(($(wc -l <dissected.txt) + 1))" live.txt)" = event ] ||
  fail "the live recording does not end with the port's closing:"$'\n'"$(tail -3 live.txt)"
# Read as a conversation (two passes): every request of the session is linked to its
# reply and every reply to its request, the columns say who sent it, and nothing is
# flagged as unanswered or unasked.
HOME="$work" tshark -2 -X lua_script:"$dissector" -r rec.pcapng -T fields -E separator=, -e frame.number \
  -e quorvel.kind -e quorvel.direction -e _ws.col.Source -e _ws.col.Destination -e quorvel.response_in \
  -e quorvel.response_to -e quorvel.response_time 2>>tshark.err >links.txt
awk -F, '$2 == "full" && !(($3 == 2 && $4 == "host" && $5 == "module" && $6 != "") ||
                           ($3 == 1 && $4 == "module" && $5 == "host" && $7 != "" && $8 ~ /^0\.[0-9]+$/))' \
  links.txt >unlinked.txt
[ -s links.txt ] && [ ! -s unlinked.txt ] || fail "frames not linked as request and reply:"$'\n'"$(cat unlinked.txt)"
HOME="$work" tshark -2 -X lua_script:"$dissector" -r rec.pcapng -Y "quorvel.no_reply || quorvel.no_request" \
  2>>tshark.err >flagged.txt
[ ! -s flagged.txt ] || fail "frames flagged without reply or request:"$'\n'"$(cat flagged.txt)"
# The user record the scenario downloads and uploads is read, its password never shown.
HOME="$work" tshark -X lua_script:"$dissector" -r rec.pcapng -Y quorvel.record -T fields -E separator=, \
  -e quorvel.command_name -e quorvel.record.id -e quorvel.record.password 2>>tshark.err >records.txt
[ "$(cut -d, -f1 records.txt | sort | tr '\n' ' ')" = "DownloadUser UploadUser " ] &&
  ! grep -v -q ',[^,]\+,\*\*\*\*\*\*\*\*$' records.txt || fail "the user records read otherwise:"$'\n'"$(cat records.txt)"
# The statistics count each request of the session once, Verify among them.
HOME="$work" tshark -2 -q -X lua_script:"$dissector" -r rec.pcapng -z quorvel,stat 2>>tshark.err >stat.txt
requests=$(awk -F, '$2 == "full" && $3 == 2' links.txt | wc -l)
counted=$(awk 'NR > 2 { n += $2 } END { print n + 0 }' stat.txt)
[ "$requests" = "$counted" ] && grep -q -E '^Verify +1 +1 +0 +0 ' stat.txt ||
  fail "the statistics count $counted requests of $requests:"$'\n'"$(cat stat.txt)"
grep -q "Lua Error" tshark.err && fail "the dissector failed: $(cat tshark.err)"

# The same scenario against the recording alone.
# Its control lines come from a pipe that stays open: at the end of its input it stops.
mkfifo control
"$modsim" --replay rec.pcapng --link "$work/line" <control >sim.txt 2>&1 &
sim=$!
exec 7>control
for _ in $(seq 100); do
  [ -e "$work/line" ] && break
  sleep 0.1
done
[ -e "$work/line" ] || fail "the replaying simulator did not start: $(cat sim.txt)"
grep -v -e '^demo ' -e '^module ' "$script" >replay.qs
mkdir replay && cd replay && ln -s "$fixtures" fixtures
"$headless" --transcript --records . --port COM1="$work/line" --script ../replay.qs >../run2.txt 2>&1 ||
  fail "the replay did not bring the scenario to the same result:"$'\n'"$(tail -20 ../run2.txt)"$'\n'"$(tail -20 ../sim.txt)"
cd "$work" || exit 1
echo quit >&7
exec 7>&-
wait "$sim"
sim=""
# SetTime carries the computer's clock at connection: it differs from run to run.
grep "departs" sim.txt | grep -v " SetTime differs " >departures.txt &&
  fail "the tool departed from the recording:"$'\n'"$(cat departures.txt)"
from_csv replay/session.csv >replayed.txt
diff csv.txt replayed.txt >diff.txt || fail "the replayed session differs from the recorded one:"$'\n'"$(cat diff.txt)"

# The password typed in the scenario is nowhere.
HOME="$work" tshark -X lua_script:"$dissector" -r rec.pcapng -V >verbose.txt 2>&1
for f in rec.pcapng session.pcapng session.csv replay/session.csv run1.txt run2.txt verbose.txt; do
  if grep -a -q -e secret -e 736563726574 "$f"; then fail "the password is in $f"; fi
done
exit 0

#!/bin/bash
# A field session recorded live in rotating files (tests/scenarios/field_session.qs:
# noise between frames, the line switched to another speed, the cable pulled and the
# module plugged in again), then read back with tshark and the dissector:
#  - the recording is spread over several numbered files, each readable on its own;
#  - every byte is accounted for: the bytes of the packets from the module, frames and
#    unframed bytes, equal what the demo module says it put on the line, and those of the
#    requests what it took;
#  - the line's events are there: opened at 9600, the speed change, the hang-up, the
#    reopening;
#  - joined in order, every request is linked to its reply and says what sent it.
# Usage: field_session.sh HEADLESS SCRIPT DISSECTOR FIXTURES
set -u
headless=$1 script=$2 dissector=$3 fixtures=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-field-XXXXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
  echo "field session: $*" >&2
  exit 1
}
cd "$work" || exit 1
ln -s "$fixtures" fixtures
command -v tshark >/dev/null && command -v mergecap >/dev/null ||
  fail "tshark or mergecap is missing: run 'make deps' (or apt-get install -y tshark)"
ts() { HOME="$work" tshark -X lua_script:"$dissector" "$@" 2>>tshark.err; }

"$headless" --demo --transcript --records . --record rec.pcapng --record-limit 1K --record-files 0 \
  --script "$script" >run.txt 2>&1 || fail "the scenario failed:"$'\n'"$(tail -20 run.txt)"
[ ! -e rec.pcapng ] || fail "with a size limit the file itself is not written, only numbered ones"
files=(rec_*.pcapng)
[ "${#files[@]}" -ge 3 ] && [ "${files[0]}" = rec_00001.pcapng ] ||
  fail "the recording did not rotate into numbered files: ${files[*]}"

# Every byte, file by file.
for f in "${files[@]}"; do
  ts -r "$f" -T fields -E 'separator=|' -e frame.cap_len -e quorvel.direction -e quorvel.event.text \
    -e quorvel.unframed >"$f.txt" || fail "$f does not open on its own in tshark: $(cat tshark.err)"
  cat "$f.txt" >>packets.txt
done
stats=$(sed -n 's/^MODULE "stats line sent=\([0-9]*\) received=\([0-9]*\)"$/\1 \2/p' run.txt)
[ -n "$stats" ] || fail "the demo module gave no byte counts:"$'\n'"$(tail -5 run.txt)"
read -r sent taken <<<"$stats"
read -r inbound outbound < <(awk -F'|' '$2 == 1 { i += $1 } $2 == 2 { o += $1 } END { print i + 0, o + 0 }' packets.txt)
[ "$inbound" = "$sent" ] && [ "$outbound" = "$taken" ] ||
  fail "the files hold $inbound bytes from the module and $outbound to it; the module sent $sent and took $taken"
awk -F'|' '$4 != ""' packets.txt | grep -q . || fail "no unframed bytes (the noise) in the recording"
events=$(awk -F'|' '$3 != "" { print $3 }' packets.txt)
for want in "opened /dev/* at 9600 bit/s" "opened /dev/* at 115200 bit/s (speed changed from 9600 bit/s)" \
  "hang-up: the line went away" "closed after the line was lost"; do
  found=0
  while IFS= read -r e; do
    # shellcheck disable=SC2053
    [[ "$e" == $want ]] && found=1
  done <<<"$events"
  [ "$found" = 1 ] || fail "no line event \"$want\" among:"$'\n'"$events"
done
[ "$(grep -c '^opened ' <<<"$events")" = 3 ] || fail "the port was not opened three times:"$'\n'"$events"

# Joined in order, read as a conversation.
mergecap -a -w all.pcapng "${files[@]}" || fail "mergecap cannot join the files"
ts -2 -r all.pcapng -T fields -E 'separator=|' -e frame.number -e quorvel.kind -e quorvel.direction \
  -e quorvel.response_in -e quorvel.response_to -e quorvel.cause -e quorvel.last_byte >links.txt
awk -F'|' '$2 == "full" && !(($3 == 2 && $4 != "" && $6 != "" && $7 != "") || ($3 == 1 && $5 != ""))' \
  links.txt >unlinked.txt
[ "$(awk -F'|' '$2 == "full" && $3 == 2' links.txt | wc -l)" -ge 15 ] && [ ! -s unlinked.txt ] ||
  fail "requests without a reply, a cause or a last byte, or replies without a request:"$'\n'"$(cat unlinked.txt)"
ts -2 -r all.pcapng -Y "quorvel.no_reply || quorvel.no_request" >flagged.txt
[ ! -s flagged.txt ] || fail "frames flagged without reply or request:"$'\n'"$(cat flagged.txt)"
grep -q '|script field_session.qs:[0-9]*: Main / Connect|' links.txt || fail "the Connect button is not named as a cause"
grep -q "Lua Error" tshark.err && fail "the dissector failed: $(cat tshark.err)"
exit 0

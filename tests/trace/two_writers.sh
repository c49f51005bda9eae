#!/usr/bin/env bash
# Two processes write one capped trace at once, then a third checks what they left.
#   two_writers.sh WRITER WORKDIR [RUNNER]   (RUNNER runs a Windows program under Wine)
set -uo pipefail
writer=$1 work=$2 runner=${3:-}
mkdir -p "$work"
path=$work/two_writers.log
rm -f "$path" "$path".*
# 8 KB files of about 70 lines, 2 x 1500 lines: some 40 rotations, all kept.
cap=8 files=60 count=1500
native_path=$path
if [ -n "$runner" ]; then native_path="Z:$(echo "$path" | tr / '\\')"; fi
$runner "$writer" write "$native_path" $cap $files A $count & a=$!
$runner "$writer" write "$native_path" $cap $files B $count & b=$!
# Both ready, then go (each writer has its own bound).
for _ in $(seq 1200); do
    [ -f "$path.ready-A" ] && [ -f "$path.ready-B" ] && break
    sleep 0.1
done
touch "$path.go"
wait $a || echo "FAIL writer A exit status $?"
wait $b || echo "FAIL writer B exit status $?"
$runner "$writer" check "$native_path" $cap $files $count A B

#!/usr/bin/env bash
# The Java constants generator (java/GenerateConstants.cmake) on a fixture header: the names a
# pattern asks for, with their values and comments, in the header's order; a renamed prefix;
# a names table of its own pattern; nothing else; and a failure when nothing matches.
#   constants.sh CMAKE SCRIPT WORKDIR
set -uo pipefail
cmake=$1 script=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
fail=0
bad() { echo "FAIL $*"; fail=1; }
rm -rf "$work"; mkdir -p "$work"
"$cmake" -DTEMPLATE="$here/constants/Fixture.java.in" -DOUT="$work/Fixture.java" \
    -DHEADERS="$here/constants/fixture.h" "-DPATTERN=^(KIND_|CONN_)" "-DNAMES_PATTERN=^KIND_" \
    -DRENAME=CONN_=STATE_ -P "$script" || bad "generator failed"
diff -u "$here/constants/expected.java" "$work/Fixture.java" || bad "generated source differs"
if "$cmake" -DTEMPLATE="$here/constants/Fixture.java.in" -DOUT="$work/None.java" \
    -DHEADERS="$here/constants/fixture.h" "-DPATTERN=^NOPE_" -P "$script" 2>"$work/err"; then
    bad "no matching constant did not fail the build"
fi
grep -q "no constant of" "$work/err" || bad "no reason: $(cat "$work/err")"
[ $fail -eq 0 ] && echo "PASS constants"
exit $fail

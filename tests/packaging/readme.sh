#!/usr/bin/env bash
# The README as a newcomer follows it: every command block of the project's README, top to
# bottom, in a fresh copy of the project's files (no builds but the Windows ones, which the
# README says to make first; ./dev demo builds build/demo there), then every command block of the README
# that the README's own install command installed, from the install folder; the simulated
# scanner stands in where a block needs a scanner (tests/packaging/readme.py says how blocks
# are marked). The home folder is one of the test's own, so "~/kolvex" lands in WORKDIR.
#   readme.sh SOURCE-DIR WORKDIR
set -uo pipefail
src=$(cd "$1" && pwd) work=$2
fail=0
bad() { echo "FAIL $*"; fail=1; }
sim=$src/build/linux/bin/scanner-sim
[ -x "$sim" ] || { echo "FAIL readme: no $sim (build the linux preset)"; exit 1; }
rm -rf "$work"; mkdir -p "$work/home"
work=$(cd "$work" && pwd)
version=$(sed -n 's/^project(Kolvex VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

# Every version the README names for a package or an artifact is the project's.
grep -noE 'kolvex[-_][0-9]+\.[0-9]+\.[0-9]+|<version>[0-9.]+</version>|:kolvex-[a-z]+:[0-9.]+' "$src/README.md" |
    grep -v "$version" | sed 's/^/FAIL README names another version: /' | grep . && fail=1

# The shared compiler cache stays where it is while HOME moves.
export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")}
export HOME=$work/home JAVA_TOOL_OPTIONS="-Duser.home=$work/home"
unset KOLVEX_REGISTRY
copy=$work/src
mkdir -p "$copy/build"
git -C "$src" ls-files -z | (cd "$src" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$copy" -xf -
[ -f "$copy/README.md" ] && [ -x "$copy/dev" ] || { echo "FAIL readme: no copy of the project in $copy"; exit 1; }
for w in win32 win64; do [ -d "$src/build/$w/bin" ] && ln -s "$src/build/$w" "$copy/build/$w"; done
python3 "$(dirname "$0")/readme.py" "$copy/README.md" "$copy" "$work/project" "$sim" project || fail=1

installed=$HOME/kolvex
if [ -f "$installed/README.md" ]; then
    # Every line of it is a line of the package's opening or of the project's README, as
    # written there (a line-end backslash once came out as " ;" joining two lines).
    head=$copy/build/demo/packaging/README-head.md
    if [ -f "$head" ]; then
        grep -nvxF -f <(cat "$head" "$copy/README.md") "$installed/README.md" | sed 's/^/FAIL installed README line not in the README: /' | grep . && fail=1
    else
        bad "no $head"
    fi
    grep -q '\\$' "$installed/README.md" || bad "the installed README has no line-end backslash"
    python3 "$(dirname "$0")/readme.py" "$installed/README.md" "$installed" "$work/installed" "$sim" installed || fail=1
else
    bad "the README's install command left no $installed/README.md"
fi
[ $fail -eq 0 ] && echo "PASS readme"
exit $fail

#!/usr/bin/env bash
# A Windows installer under Wine, in a fresh 64-bit prefix of its own (the 32-bit package
# there is a 32-bit program on 64-bit Windows): msiexec /i /qn installs it; reg query finds
# each default in the view the libraries read (the trace key in the 32-bit view, Suffix in
# the 64-bit view, the framework's keys in the view of the package's width) and in no other;
# the uninstall entry is there; the installed doctor runs and loads the installed Tavrix; an
# end-to-end scan (tests/wine-e2e) runs against the installed DLLs; msiexec /x removes every
# file, folder, value and the uninstall entry.
#   msi.sh x86|x64 MSI WORKDIR WINE-E2E-EXE SCANNER-SIM
set -uo pipefail
# grep -q stops reading at its first match, and the writer's SIGPIPE would then fail the
# pipe under pipefail: a pipe is searched to its end.
matches() { grep "$@" >/dev/null; }
arch=$1 msi=$2 work=$3 e2e=$4 sim=$5
fail=0
bad() { echo "FAIL $*"; fail=1; }
wine=/usr/lib/wine/wine64
[ -f "$msi" ] || { echo "FAIL msi: no package $msi"; exit 1; }
[ -f "$e2e" ] || { echo "FAIL msi: no WineE2e.exe at $e2e (build the Windows preset)"; exit 1; }
rm -rf "$work"; mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/pfx WINEDEBUG=-all
"$wine" wineboot -i >/dev/null 2>&1; wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "FAIL msi: wineboot made no prefix"; exit 1; }
cp "$msi" "$work/kolvex.msi"
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
if [ "$arch" = x64 ]; then pf="Program Files" own=64 other=32; else pf="Program Files (x86)" own=32 other=64; fi
dir="$WINEPREFIX/drive_c/$pf/Kolvex"
files=(bin/Kolvex.dll bin/Tavrix.dll bin/Vantrel.dll bin/kolvex-doctor.exe lib/kolvex.jar
       lib/kolvex-api.jar lib/kolvex-javapos.jar etc/kolvex-example.reg etc/javapos/jpos.xml
       etc/javapos/jpos.properties README.md)
# key view value: a value that must be in that view (and not in the other one).
values=("HKLM\\SOFTWARE\\ScannerConfig\\JposScanner 32 LogFileFullPath"
        "HKLM\\SOFTWARE\\ScannerConfig\\JposScanner 32 LogLevel"
        "HKLM\\SOFTWARE\\OLEForRetail\\ServiceOPOS\\Scanner 64 Suffix"
        "HKLM\\SOFTWARE\\Tavrix\\HID $own PlugIn"
        "HKLM\\SOFTWARE\\Tavrix\\udp $own Remote")
query() { "$wine" reg query "$1" /v "$3" /reg:"$2" 2>/dev/null | tr -d '\r'; }
pc=$(msiinfo export "$msi" Property | tr -d '\r' | awk '$1=="ProductCode"{print $2}')
uninstall="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$pc"
has_uninstall() { "$wine" reg query "$uninstall" /reg:32 >/dev/null 2>&1 || "$wine" reg query "$uninstall" /reg:64 >/dev/null 2>&1; }

"$wine" msiexec /i "$(winpath "$work/kolvex.msi")" /qn /l*v "$(winpath "$work/install.log")"; rc=$?
wineserver -w
[ $rc -eq 0 ] || bad "msiexec /i: exit $rc"
for f in "${files[@]}"; do [ -f "$dir/$f" ] || bad "not installed: $pf\\Kolvex\\$f"; done
[ -d "$WINEPREFIX/drive_c/ProgramData/Kolvex" ] || bad "trace folder C:\\ProgramData\\Kolvex not created"
for v in "${values[@]}"; do
    read -r key view name <<<"$v"
    notview=$([ "$view" = 32 ] && echo 64 || echo 32)
    query "$key" "$view" "$name" | matches "^ *$name " || bad "$key $name not in the $view-bit view"
    query "$key" "$notview" "$name" | matches "^ *$name " && bad "$key $name also in the $notview-bit view"
done
query 'HKLM\SOFTWARE\Tavrix\HID' "$own" PlugIn | matches -iF "$pf\\Kolvex\\bin\\Vantrel.dll" || bad "PlugIn does not name the installed Vantrel.dll"
has_uninstall || bad "no uninstall entry $uninstall"

# The doctor from the installed folder.
out=$("$wine" "C:\\$pf\\Kolvex\\bin\\kolvex-doctor.exe" config 2>&1 | tr -d '\r'); rc=$?
echo "$out"
case $rc in 0|3) ;; *) bad "kolvex-doctor config: exit $rc" ;; esac
grep -qF "framework C:\\$pf\\Kolvex\\bin\\Tavrix.dll" <<<"$out" || bad "the doctor did not load the installed Tavrix.dll"
grep -A1 '^ *LogLevel' <<<"$out" | matches 'from registry' || bad "the doctor does not read LogLevel from the registry"

# An end-to-end scan: the test program alone in a folder, the DLLs found on the PATH in the
# installed folder (Wine's loader reports where each came from).
mkdir -p "$work/e2e"
cp "$e2e" "$work/e2e/"
out=$(WINEPATH="C:\\$pf\\Kolvex\\bin" WINEDEBUG=+loaddll bash "$(dirname "$0")/../wine-e2e/run.sh" scan "$wine" \
      "$work/e2e/$(basename "$e2e")" "$sim" "$work/e2e/work" 2>&1)
grep -v ':trace:loaddll' <<<"$out"
grep -q '^PASS wine scan' <<<"$out" || bad "end-to-end scan against the installed DLLs"
for d in Kolvex Tavrix; do
    grep -i "loaddll.*Loaded .*$d\.dll" <<<"$out" | tr -s '\\' | matches -iF "$pf\\Kolvex\\bin\\$d.dll\"" ||
        bad "$d.dll not loaded from the installed folder"
    grep -i "loaddll.*Loaded .*[^a-z]$d\.dll" <<<"$out" | tr -s '\\' | grep -viF "$pf\\Kolvex\\bin\\$d.dll\"" &&
        bad "a $d.dll from another folder was loaded"
done

"$wine" msiexec /x "$(winpath "$work/kolvex.msi")" /qn /l*v "$(winpath "$work/uninstall.log")"; rc=$?
wineserver -w
[ $rc -eq 0 ] || bad "msiexec /x: exit $rc"
[ -e "$dir" ] && { find "$dir"; bad "left after msiexec /x: $pf\\Kolvex"; }
[ -e "$WINEPREFIX/drive_c/ProgramData/Kolvex" ] && bad "left after msiexec /x: C:\\ProgramData\\Kolvex"
for v in "${values[@]}"; do
    read -r key view name <<<"$v"
    query "$key" "$view" "$name" | matches "^ *$name " && bad "left after msiexec /x: $key $name ($view-bit view)"
done
has_uninstall && bad "uninstall entry left after msiexec /x"
[ $fail -eq 0 ] && echo "PASS msi $arch"
exit $fail

#!/usr/bin/env bash
# Windows end to end under Wine: the simulated scanner (a Linux program) on a pseudo-terminal,
# which the Wine prefix's COM port links to, and WineE2e.exe driving Kolvex.dll and Tavrix.dll.
#   run.sh scan|line|hid|hid_nonascii|unload WINE EXE SCANNER-SIM WORKDIR [PORT]
# WINEPREFIX names the build's prefix; it is created when missing. Prints "FAIL ..." for each
# failed check; exit status 0 when all held, 77 when the simulator is not built.
set -uo pipefail
scenario=$1 wine=$2 exe=$3 sim=$4 work=$5 port=${6:-5}
: "${WINEPREFIX:?}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
fail=0
bad() { echo "FAIL $*"; fail=1; }

if [ ! -x "$sim" ]; then
    echo "scanner-sim for the host not built ($sim): build the linux preset first"
    exit 77
fi
mkdir -p "$work"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || { echo "FAIL wineboot"; exit 1; }
fi

# The trace log through the registry, in the 32-bit view as the service reads it.
log=$work/trace-$scenario.log
rm -f "$log"
winlog="Z:$(echo "$log" | tr / '\\')"
key='HKLM\SOFTWARE\ScannerConfig\JposScanner'
# The first Wine program of a test may meet the previous test's wineserver on its way out
# and fail to start: a second try then finds a server.
reg_add() {  # NAME TYPE DATA
    local try err
    for try in 1 2 3; do
        err=$("$wine" reg add "$key" /v "$1" /t "$2" /d "$3" /f /reg:32 2>&1) && return 0
    done
    bad "reg add $1: $err"
}
reg_add LogFileFullPath REG_SZ "$winlog"
reg_add LogLevel REG_DWORD 5

if [ "$scenario" = hid ] || [ "$scenario" = hid_nonascii ]; then
    run_exe=$exe here=""
    if [ "$scenario" = hid_nonascii ]; then
        # The program and the three libraries in a folder named outside the ANSI code page
        # ("kassa_Кассир"); the program puts the trace file there too.
        dir=$work/kassa_$'\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB8\xD1\x80'
        rm -rf "$dir"; mkdir -p "$dir"
        bin=$(dirname "$exe")
        cp "$exe" "$bin/Kolvex.dll" "$bin/Tavrix.dll" "$bin/Vantrel.dll" "$dir/" || bad "copy to $dir"
        run_exe=$dir/$(basename "$exe") here=here
    fi
    out=$(WINEDEBUG=+loaddll "$wine" "$run_exe" hid $here 2>&1); rc=$?
    echo "$out" | grep -v '^[0-9a-f]*:trace:loaddll' || true
    [ $rc -eq 0 ] || bad "WineE2e hid exit status $rc"
    # Tavrix loaded the plug-in for real: Wine's loader reports Vantrel.dll as a native DLL.
    # Three opens (two tvx_open, one ClaimDevice): each loads the plug-in and, failing,
    # unloads it again.
    loads=$(echo "$out" | grep -ciE 'loaddll:build_module Loaded .*\\Vantrel\.dll.*native')
    unloads=$(echo "$out" | grep -ciE 'loaddll:free_modref Unloaded .*\\Vantrel\.dll')
    [ "$loads" -eq 3 ] || bad "Vantrel.dll loaded $loads times, want 3"
    [ "$unloads" -eq 3 ] || bad "Vantrel.dll unloaded $unloads times, want 3"
    if [ -z "$here" ]; then
        grep -q 'Java_com_jpos_scanner_Kolvex_ClaimDevice' "$log" 2>/dev/null || bad "no trace lines in $log"
        grep -q 'tvx_open error!CommuTpye:3' "$log" 2>/dev/null || bad "no tvx_open error line in $log"
    else
        # Wine's loader names the folder with escapes (\x041a...): the plug-in came from it.
        grep -qiE 'loaddll:build_module Loaded .*kassa_.*\\Vantrel\.dll.*native' <<<"$out" ||
            bad "Vantrel.dll not loaded from the non-ASCII folder"
        grep -q 'tvx_open error!CommuTpye:3' "$dir/trace.log" 2>/dev/null || bad "no trace file in $dir"
    fi
    [ $fail -eq 0 ] && echo "PASS wine $scenario"
    exit $fail
fi

if [ "$scenario" = unload ]; then
    out=$("$wine" "$exe" unload "$winlog" 2>&1); rc=$?
    echo "$out"
    [ $rc -eq 0 ] || bad "WineE2e unload exit status $rc"
    grep -q '^FREED' <<<"$out" || bad "WineE2e did not get as far as freeing Kolvex.dll"
    grep -qi 'page fault' <<<"$out" && bad "a page fault after Kolvex.dll was freed"
    [ $fail -eq 0 ] && echo "PASS wine unload"
    exit $fail
fi

# The scanner on COM<port>: the simulator links the prefix's comN to its pseudo-terminal.
link=$WINEPREFIX/dosdevices/com$port
if [ "$scenario" = line ]; then
    simargs=(--type 1 --pty --link "$link" --baud 9600 --adapter-ms 16)
else
    simargs=(--type 3 --pty --link "$link" --reply auto)
fi
coproc SIM { exec "$sim" "${simargs[@]}"; }
simpid=$SIM_PID
exec {simin}>&"${SIM[1]}" {simout}<&"${SIM[0]}"
cleanup() { echo quit >&"$simin" 2>/dev/null; wait "$simpid" 2>/dev/null; }
trap cleanup EXIT
sim_cmd() {  # one command, one answer line
    echo "$1" >&"$simin"
    local line
    read -r -t 60 line <&"$simout" || { echo "ERR no answer"; return; }
    echo "$line"
}
ready=""
while read -r -t 30 line <&"$simout"; do
    [ "$line" = READY ] && { ready=1; break; }
done
[ -n "$ready" ] || { echo "FAIL scanner-sim did not start"; exit 1; }

exec {prog}< <("$wine" "$exe" "$scenario" "$port" 2>&1; echo "EXIT $?")
rc=""
while read -r -t 180 line <&"$prog"; do
    case "$line" in
        "SIM "*)
            reply=$(sim_cmd "${line#SIM }")
            [[ $reply == OK* ]] || bad "scanner-sim: ${line#SIM } -> $reply" ;;
        "EXIT "*) rc=${line#EXIT }; break ;;
        *) echo "$line" ;;
    esac
done
[ "$rc" = 0 ] || bad "WineE2e $scenario exit status '${rc}'"
if [ "$scenario" = line ]; then
    [ $fail -eq 0 ] && echo "PASS wine line"
    exit $fail
fi

# Everything the scanner received, in order: claim, scan disable (end of the claim), scan
# enable (DeviceEnabled 1), release, scan enable (Release re-enables the scanner).
rx=$(sim_cmd rx); rx=${rx#RX }
claim=7E00000431333331FB release=7E00000431333330FA
enable=7E00000431333231FA disable=7E00000431333230FB
want=$claim$disable$enable$release$enable
[ "$rx" = "$want" ] || bad "scanner received $rx, want $want"
grep -q 'Java_com_jpos_scanner_Kolvex_Open' "$log" 2>/dev/null || bad "no trace lines in $log"
[ $fail -eq 0 ] && echo "PASS wine scan"
exit $fail

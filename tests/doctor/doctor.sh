#!/usr/bin/env bash
# kolvex-doctor against real parts: the simulated scanner on a pseudo-terminal, on loopback
# UDP and as a stand-in HID device, and a registry file of the test's own.
#   doctor.sh SCENARIO DOCTOR SCANNER-SIM WORKDIR LIBDIR
#   open       a port that is not there: a reason and exit code 4 (the reason names the path
#              when the framework offers tvx_last_error)
#   reason     with a framework that offers tvx_last_error, its reason is printed
#   listen     a table of cases: listen on the pty and on UDP prints each scan as the service
#              delivers it with the DecodeData given (default 0: a label without a Code ID
#              prefix keeps its first character), and when every label ended with the same
#              CR, CR LF or TAB the setting that hands labels over at once; a silent channel
#              ends with exit code 5
#   config     values with their origin, as the libraries resolve them; a missing trace folder
#              and a missing registry file (named or the default) are configuration problems
#              (exit 3); LogLevel 5 and a large trace file are warnings
#   describe   with a framework whose tvx_describe reports settings of its own, the doctor
#              shows those (not a default of its own); a description longer than the first
#              buffer comes whole; a type the framework does not know is said so
#   noframework  every command that needs Tavrix ends with exit code 6 when it cannot load
#   sim        scanner-sim --help lists the commands and every symbology the simulator knows;
#              a symbology the device type cannot send is answered with those it can
#   ports      a mapped port held by another program shows as in use
#   hid        the stand-in HID scanners are listed with vendor, product, serial number, the
#              parameter that selects each, and the id selection
#   usage      a wrong command line gives exit code 2
#   windows    the Windows build under Wine (DOCTOR_RUNNER names tools/wine-run.sh): the real
#              registry, exit code 6 without Tavrix, an open failure, a silent UDP channel, a
#              scan from the Windows simulator over UDP, scanner-sim --help
set -uo pipefail
# grep -q stops reading at its first match, and the writer's SIGPIPE would then fail the
# pipe under pipefail: a pipe is searched to its end.
matches() { grep "$@" >/dev/null; }
scenario=$1 doctor=$2 sim=$3 work=$4 libdir=$5
runner=${DOCTOR_RUNNER:-}
fail=0
bad() { echo "FAIL $*"; fail=1; }
rm -rf "$work"; mkdir -p "$work"; cd "$work"
export KOLVEX_REGISTRY=$work/registry.reg
unset VANTREL_SYSFS_ROOT VANTREL_DEV_DIR

# run EXPECTED-EXIT ARGS...: runs the doctor, keeps its output in $out
run() {
    local want=$1; shift
    $runner "$doctor" "$@" >"$work/run.out" 2>&1; local rc=$?
    out=$(tr -d '\r' <"$work/run.out")
    echo "\$ kolvex-doctor $*"; echo "$out"
    [ "$rc" -eq "$want" ] || bad "kolvex-doctor $*: exit $rc, want $want"
}
has() { grep -qF -- "$1" <<<"$out" || bad "output lacks '$1'"; }

registry() {  # registry LINES...: writes the test's registry file
    { printf 'Windows Registry Editor Version 5.00\n\n'; printf '%s\n' "$@"; } >"$KOLVEX_REGISTRY"
}

# The simulator as a coprocess; sim_cmd sends one command and returns its answer line.
# Under Wine the first program after another one ended may meet the old wineserver on its way
# out and die at once ("wine client error"): a simulator that never said READY is started again.
sim_start() {
    local line ready try
    for try in 1 2 3; do
        coproc SIM { exec $runner "$sim" "$@"; }
        simpid=$SIM_PID
        exec {simin}>&"${SIM[1]}" {simout}<&"${SIM[0]}"
        trap 'echo quit >&"$simin" 2>/dev/null; wait "$simpid" 2>/dev/null' EXIT
        simport="" ready=""
        while read -r -t 30 line <&"$simout"; do
            line=${line%$'\r'}
            case $line in UDP\ *) simport=${line#UDP } ;; READY) ready=1; break ;; esac
        done
        [ -n "$ready" ] && return 0
        wait "$simpid" 2>/dev/null
        exec {simin}>&- {simout}<&-
    done
    bad "scanner-sim did not start ($*)"
}
sim_cmd() {
    echo "$1" >&"$simin"
    local l; read -r -t 60 l <&"$simout" || l="ERR no answer"; echo "${l%$'\r'}"
}

# listen_scan WANTS SCAN-CMD DOCTOR-ARGS...: starts listen, scans once it listens. WANTS holds
# lines separated by '|': each must appear; one starting with '!' must not.
listen_scan() {
    local wants=$1 scan=$2; shift 2
    local fd line rc="" lines="" want
    exec {fd}< <($runner "$doctor" "$@" 2>&1; echo "EXIT $?")
    while read -r -t 60 line <&"$fd"; do
        line=${line%$'\r'}
        echo "$line"; lines+="$line"$'\n'
        case $line in
            listening*) r=$(sim_cmd "$scan"); [[ $r == OK* ]] || bad "scanner-sim: $scan -> $r" ;;
            "EXIT "*) rc=${line#EXIT }; break ;;
        esac
    done
    exec {fd}<&-
    [ "$rc" = 0 ] || bad "listen $*: exit '$rc'"
    IFS='|' read -r -a want <<<"$wants"
    for w in "${want[@]}"; do
        if [[ $w == !* ]]; then
            ! grep -qF -- "${w#!}" <<<"$lines" || bad "listen $*: a line '${w#!}'"
        else
            grep -qF -- "$w" <<<"$lines" || bad "listen $*: no line '$w'"
        fi
    done
    grep -q "^CHUNK " <<<"$lines" || bad "listen $*: no CHUNK line"
}
sim_stop() { echo quit >&"$simin"; wait "$simpid" 2>/dev/null; trap - EXIT; }
free_udp_port() {
    python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case "$scenario" in
open)
    registry '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\COM]' "\"COM41\"=\"$work/no-such-folder/tty41\""
    run 4 open COM "com=41;baud=9600"
    has "open failed: "
    # grep reads all of nm's output: with -q it would stop early and, under pipefail, nm's
    # broken pipe would count as "not exported".
    if nm -D --defined-only "$libdir/libTavrix.so" | grep -w tvx_last_error >/dev/null; then
        has "$work/no-such-folder/tty41"
    else
        has "gives no reasons"
    fi
    run 4 open serial -
    has "open failed: "
    run 6 --lib "$work/nowhere" open COM "com=41;baud=9600"
    has "could not be loaded"
    ;;
reason)
    run 4 --lib "$(dirname "$work")/reasonfw" open COM "com=41;baud=9600"
    has 'open failed: test framework refuses COM "com=41;baud=9600"'
    ;;
listen)
    # LINK DEVTYPE DOCTOR-OPTIONS | SCAN-COMMAND | WANTED LINES ('|'-separated, '!' = absent).
    # LINK pty: the simulator on a pseudo-terminal mapped to COM7; udp: loopback datagrams.
    # "No prefix" labels are raw text without a Code ID letter, as a scanner with its Code ID
    # prefix off sends them.
    cases=(
        'pty 3 --decode 1|scan ean13 4006381333931 v1|SCAN ScanDataType 104  label "4006381333931"'
        'udp 2 --decode 1|scan code128 UDP-128|SCAN ScanDataType 110  label "UDP-128"'
        'udp 2|raw 48454C4C4F|SCAN ScanDataType 0  label ""  data "HELLO"'
        'pty 1|raw 31323334|SCAN ScanDataType 0  label ""  data "1234"'
        'pty 4 --decode 0|raw 5A39|SCAN ScanDataType 0  label ""  data "Z9"'
        'pty 2 --decode 1|scan code128 A1\x0D code128 B2\x0D pause=150|data "A1\x0D"|data "B2\x0D"|every label ended with CR (0D)|"COM7Terminator"="0D"|terminator=0D ("com=7;baud=9600;terminator=0D")'
        'pty 1|raw 41420D0A pause=150 43440D0A|data "AB\x0D\x0A"|every label ended with CR LF (0D0A)|"COM7Terminator"="0D0A"'
        'pty 2|raw 583109 pause=150 583209|every label ended with TAB (09)|terminator=09'
        'pty 2|raw 58310D pause=150 5832|data "X2"|!every label ended'
        'pty 2|raw 58310D0A pause=150 58320D|!every label ended'
        'udp 2|raw 58310D pause=150 58320D|every label ended with CR (0D)|serial ports (COM) only|!COM7Terminator'
        'pty 2 term=0D|raw 58310D pause=150 58320D|every label ended with CR (0D)|Tavrix already hands each label over at it (Terminator from registry|!"COM7Terminator"="0D"'
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r setup scan wants <<<"$c"
        read -r link devtype opts <<<"$setup"
        extra=()
        if [[ $opts == term=* ]]; then extra=("\"COM7Terminator\"=\"${opts#term=}\""); opts=""; fi
        count=1; [[ $scan == *pause=* ]] && count=2
        echo "--- case: $c"
        if [ "$link" = pty ]; then
            sim_start --type "$devtype" --pty --link "$work/com7"
            registry '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\COM]' "\"COM7\"=\"$work/com7\"" "${extra[@]}"
            # shellcheck disable=SC2086
            listen_scan "$wants" "$scan" listen COM "com=7;baud=9600" 30 --type "$devtype" $opts --count $count
        else
            port=$(free_udp_port)
            sim_start --type "$devtype" --udp 127.0.0.1:0 "127.0.0.1:$port"
            # shellcheck disable=SC2086
            listen_scan "$wants" "$scan" listen udp "local=127.0.0.1:$port;remote=127.0.0.1:$simport" 30 --type "$devtype" $opts --count $count
        fi
        sim_stop
    done
    # Nothing comes: exit 5 after the time.
    port=$(free_udp_port)
    run 5 listen udp "local=127.0.0.1:$port;remote=127.0.0.1:9" 1 --type 2
    has "0 chunks, 0 scans"
    run 2 listen udp "local=127.0.0.1:$port" 1 --decode 2
    ;;
config)
    registry '[HKEY_LOCAL_MACHINE\SOFTWARE\ScannerConfig\JposScanner]' \
        "\"LogFileFullPath\"=\"$work/logs/jpos.log\"" '"LogLevel"=dword:00000005' '' \
        '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\COM]' "\"COM7\"=\"$work/com7\"" '' \
        '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\udp]' '"Remote"="192.168.1.50:9100"' '' \
        '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\HID]' '"Params"="id=1"'
    run 3 config
    has "registry file $KOLVEX_REGISTRY (from KOLVEX_REGISTRY)"
    has "from registry HKLM\\SOFTWARE\\ScannerConfig\\JposScanner \"LogLevel\" (32-bit view)"
    has "$work/logs/jpos.log"
    has "PROBLEM: the trace folder $work/logs does not exist"
    has "COM7               $work/com7"
    has "from registry HKLM\\SOFTWARE\\Tavrix\\COM\\COM7"
    has "Remote             192.168.1.50:9100"
    has "Local              0.0.0.0:9101"
    has "Params             id=1"
    has "WARNING: LogLevel is 5"
    mkdir -p "$work/logs"
    run 0 config
    has "no configuration problem found"
    has "WARNING: LogLevel is 5"
    grep -qF "WARNING: the trace file" <<<"$out" && bad "a small trace file is called large"
    # A trace file past the size worth a warning (sparse: it takes no disk).
    truncate -s 60M "$work/logs/jpos.log"
    run 0 config
    has "WARNING: the trace file $work/logs/jpos.log holds 60 MB"
    registry '[HKEY_LOCAL_MACHINE\SOFTWARE\ScannerConfig\JposScanner]' \
        "\"LogFileFullPath\"=\"$work/logs/jpos.log\"" '"LogLevel"=dword:00000002'
    run 0 config
    grep -qF "WARNING: LogLevel" <<<"$out" && bad "LogLevel 2 is warned about"
    has "WARNING: the trace file $work/logs/jpos.log holds 60 MB"
    # Tavrix's own reading of the serial settings: a terminator for one port, one refused.
    registry '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\COM]' "\"COM7\"=\"$work/com7\"" \
        '"COM7Terminator"="0D0A"' '"COM12Terminator"="zz"'
    run 3 config
    has "Terminator         0D0A"
    has "from registry HKLM\\SOFTWARE\\Tavrix\\COM\\COM7Terminator"
    has "PROBLEM: Tavrix refuses a serial port: COM12: malformed terminator \"zz\""
    registry '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\udp]' '"Local"="127.0.0.1:99999"'
    run 3 config
    # Tavrix's own judgement of the value, in its words.
    has "PROBLEM: Tavrix refuses the udp settings: "
    grep -F "PROBLEM: Tavrix refuses the udp settings" <<<"$out" | matches -F "127.0.0.1:99999" ||
        bad "the refusal does not name the value"
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\COM]\n"COM1"="/dev/ttyUSB0"\n' >"$KOLVEX_REGISTRY"
    run 3 config
    has "the first line must be"
    KOLVEX_REGISTRY=$work/missing.reg run 3 config
    has "cannot read $work/missing.reg"
    # The default file: reported missing, never "no configuration problem found".
    if [ -e /etc/kolvex/registry.reg ]; then
        echo "skipped: /etc/kolvex/registry.reg exists on this machine"
    else
        (unset KOLVEX_REGISTRY; run 3 config
         has "cannot read /etc/kolvex/registry.reg"
         has "(default; KOLVEX_REGISTRY is not set)"
         ! grep -qF "no configuration problem found" <<<"$out" || bad "a missing default file is no problem"
         [ $fail -eq 0 ]) || fail=1
    fi
    ;;
describe)
    fw=$(dirname "$work")/reasonfw
    registry '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\udp]' '"Local"="0.0.0.0:9101"'
    run 3 --lib "$fw" config
    # What this framework resolves, not what the real one or the doctor would.
    has "Local              0.0.0.0:9555"
    has "from default of the test framework"
    grep -qF "0.0.0.0:9101" <<<"$out" && bad "the doctor shows a UDP Local of its own"
    has "/end-of-plugin-path"
    has "PROBLEM: the HID plug-in /nonexistent/"
    has "not shown: Tavrix does not know the type \"COM\""
    run 0 --lib "$fw" ports
    has "Local              0.0.0.0:9555"
    has "ports mapped in the configuration not shown: Tavrix does not know the type \"COM\""
    # A framework without tvx_describe: said so, nothing invented.
    run 0 ports
    ;;
noframework)
    registry ''
    for cmd in "" config ports hid "hid id=0" "open COM com=1;baud=9600" "listen udp - 1"; do
        # shellcheck disable=SC2086
        run 6 --lib "$work/nowhere" $cmd
        has "the Tavrix library could not be loaded"
    done
    ;;
sim)
    $runner "$sim" --help >"$work/help.out" 2>&1; rc=$?
    help=$(tr -d '\r' <"$work/help.out")
    echo "$help"
    [ "$rc" -eq 0 ] || bad "scanner-sim --help: exit $rc"
    for word in "scan SYM TEXT" "raw HEX" "afterreply MS" "waitsent MS" "reply MODE" "waitrx N MS" \
                "unplug | replug" "waitconnect MS" "symbologies" "--pty" "--udp LOCAL REMOTE" \
                "--stdio" "--hid FOLDER" "--commands PATH" "--baud B" "--adapter-ms N"; do
        grep -qF -- "$word" <<<"$help" || bad "scanner-sim --help lacks '$word'"
    done
    # Every symbology the simulator knows, by its own answer.
    sim_start --type 2 --udp 127.0.0.1:0 127.0.0.1:9
    syms=$(sim_cmd symbologies)
    [[ $syms == OK\ * ]] || bad "symbologies -> $syms"
    n=0
    for pair in ${syms#OK }; do
        name=${pair%%=*} type=${pair#*=}
        grep -qE "^  $(sed 's/[+]/[+]/g' <<<"$name") +$type +types" <<<"$help" || bad "scanner-sim --help lacks the symbology $name $type"
        n=$((n + 1))
    done
    [ "$n" -gt 0 ] || bad "no symbologies listed"
    # DEVICE TYPE | SCAN | WHAT THE ANSWER HOLDS ('!' = must not)
    cases=(
        '2|scan qr HELLO|ERR qr: device type 2 has no Code ID letter for it; it sends upca |code128|!qr'
        '1|scan upce 0123456|ERR upce: device type 1|pdf417|!upce'
        '3|scan upca 036000291452|OK'
        '4|scan microqr X|ERR microqr: device type 4|ean8'
    )
    sim_stop
    for c in "${cases[@]}"; do
        IFS='|' read -r devtype scan wants <<<"$c"
        sim_start --type "$devtype" --udp 127.0.0.1:0 127.0.0.1:9
        answer=$(sim_cmd "$scan")
        echo "type $devtype: $scan -> $answer"
        IFS='|' read -r -a want <<<"$wants"
        for w in "${want[@]}"; do
            if [[ $w == !* ]]; then
                ! grep -qw -- "${w#!}" <<<"${answer#*it sends}" || bad "type $devtype: $scan lists ${w#!}"
            else
                grep -qF -- "$w" <<<"$answer" || bad "type $devtype: $scan -> '$answer' lacks '$w'"
            fi
        done
        sim_stop
    done
    $runner "$sim" --type 9 --pty >"$work/bad.out" 2>&1; rc=$?
    [ "$rc" -eq 2 ] || bad "scanner-sim --type 9: exit $rc"
    grep -qF "usage: scanner-sim" "$work/bad.out" || bad "a wrong command line shows no usage"
    ;;
ports)
    sim_start --type 3 --pty --link "$work/com7"
    registry '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\COM]' "\"COM7\"=\"$work/com7\""
    run 0 ports
    has "$work/com7"
    grep -qF "$work/com7" <<<"$out" && grep -F "$work/com7" <<<"$out" | matches "free" || bad "the idle pty is not free"
    has "0.0.0.0:9101"
    # Another program holds the port with an advisory lock.
    exec {held}<>"$work/com7"
    flock -n "$held" || bad "cannot lock the pty for the test"
    run 0 ports
    grep -F "$work/com7" <<<"$out" | matches "IN USE" || bad "a held port is not reported in use"
    exec {held}>&-
    ;;
hid)
    sim_start --type 3 --hid "$work/hid"
    export VANTREL_SYSFS_ROOT=$work/hid/sys VANTREL_DEV_DIR=$work/hid/dev
    registry ''
    run 0 hid
    has "vendor 6a2f product 0a10"
    has "<- selected"
    has "selection by default"
    has "serial number (none: the device or the system gives none)"
    # Without a serial number, the path selects it.
    has 'selected by path=\\?\hid#vid_6a2f&pid_0a10#hidraw0'
    run 0 hid id=0
    has "selection by the command line"
    run 0 hid id=5
    has "out of range"
    # Two scanners, each with the serial number the OS gives (HID_UNIQ); the second is a node
    # in the listing only.
    uevent=$work/hid/sys/class/hidraw/hidraw0/device/uevent
    echo "HID_UNIQ=SN-FIRST-0001" >>"$uevent"
    mkdir -p "$work/hid/sys/class/hidraw/hidraw1/device"
    printf 'DRIVER=hid-generic\nHID_ID=0003:00006A2F:00000A10\nHID_UNIQ=SN-SECOND-0002\n' \
        >"$work/hid/sys/class/hidraw/hidraw1/device/uevent"
    # PARAMS | the node that must carry the arrow ("" = none)
    cases=(
        '-|hidraw1'
        'serial=SN-FIRST-0001|hidraw0'
        'serial=SN-SECOND-0002|hidraw1'
        'path=hidraw0|hidraw0'
        'id=0|hidraw0'
        'serial=SN-NONE|'
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r params node <<<"$c"
        if [ "$params" = - ]; then run 0 hid; else run 0 hid "$params"; fi
        has "serial number SN-FIRST-0001"
        has "serial number SN-SECOND-0002"
        has "selected by serial=SN-FIRST-0001"
        has "selected by serial=SN-SECOND-0002"
        arrows=$(grep -c "<- selected" <<<"$out")
        if [ -n "$node" ]; then
            [ "$arrows" = 1 ] && grep -F "#$node" <<<"$out" | matches "<- selected" ||
                bad "hid $params: $node is not the one selected"
        else
            [ "$arrows" = 0 ] || bad "hid $params: a scanner is selected"
            has "nothing matches"
        fi
    done
    # The configured Params, as Tavrix resolves them.
    registry '[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\HID]' '"Params"="serial=SN-FIRST-0001"'
    run 0 hid
    has "selection by Params"
    grep -F "#hidraw0" <<<"$out" | matches "<- selected" || bad "the configured Params do not select the first"
    ;;
usage)
    run 2 frobnicate
    has "usage: kolvex-doctor"
    run 2 listen COM "com=1;baud=9600" soon
    run 0 --help
    has "exit codes:"
    ;;
windows)
    run 0 --help
    has "exit codes:"
    for cmd in config ports hid; do
        run 6 --lib 'C:\nowhere' $cmd
        has "the Tavrix library could not be loaded"
    done
    $runner "$sim" --help >"$work/help.out" 2>&1 || bad "scanner-sim --help: exit $?"
    grep -qF "symbologies (SYM)" "$work/help.out" || bad "scanner-sim --help lists no symbologies"
    run 0 config
    has "the Windows registry"
    has "Tavrix.dll"
    has "from default: no such value"
    # Tavrix's own description, found under its exported name (decorated on i686).
    has "FrameGapMs"
    has "Local              0.0.0.0:9101"
    run 4 open COM "com=250;baud=9600"
    has "open failed: "
    port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    run 5 listen udp "local=127.0.0.1:$port;remote=127.0.0.1:9" 1 --type 2
    has "0 chunks, 0 scans"
    # The Windows simulator on loopback UDP.
    sim_start --type 2 --udp 127.0.0.1:0 "127.0.0.1:$port"
    listen_scan 'SCAN ScanDataType 103  label "96385074"' "scan ean8 96385074" \
        listen udp "local=127.0.0.1:$port;remote=127.0.0.1:$simport" 60 --type 2 --decode 1 --count 1
    ;;
*) echo "unknown scenario $scenario"; exit 2 ;;
esac
[ $fail -eq 0 ] && echo "PASS doctor $scenario"
exit $fail

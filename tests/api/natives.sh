#!/usr/bin/env bash
# The bundled natives (kolvex-natives.jar) in real JVMs with an empty home folder and no
# java.library.path.
#   natives.sh SCENARIO BUILD-DIR WORKDIR JAVA [SCANNER-SIM]
#   scan      ScanDemo with only the jars on its class path scans from the simulator
#   race      three JVMs extract into the same empty cache at once; all load, the cache is whole
#   checksum  damaged and replaced cache files are extracted again
#   explicit  a library on java.library.path wins; nothing is extracted
#   contents  each platform folder of the jar holds Tavrix, Vantrel and Kolvex for that
#             platform's machine (ELF x86-64, PE i386, PE x86-64), matching its natives.list
#   owner     cache folders that another user owns or can write are refused, with the reason;
#             below a sticky world-writable folder the loader makes its own 0700 folders
#   readonly  a complete cache that its user cannot write is used as it is, nothing written
#   lock      a .lock held by another process stops a start only for the bounded wait, with
#             the reason; the next open in the same JVM loads
#   reasons   a read-only home and a full disk: the reason names the path and the OS's words;
#             the next open in the same JVM, once the cause is gone, loads
# owner, readonly, lock and reasons switch users (setpriv): they must run as root.
set -uo pipefail
# grep -q stops reading at its first match, and the writer's SIGPIPE would then fail the
# pipe under pipefail: a pipe is searched to its end.
matches() { grep "$@" >/dev/null; }
scenario=$1 build=$2 work=$3 java=$4 sim=${5:-}
fail=0
bad() { echo "FAIL $*"; fail=1; }
here=$(cd "$(dirname "$0")" && pwd)
lib=$build/lib
cp="$lib/kolvex.jar:$lib/kolvex-api.jar:$lib/kolvex-natives.jar"
probe_cp="$cp:$lib/kolvex-natives-tests.jar"
version=$(unzip -Z1 "$lib/kolvex-natives.jar" | sed -n 's|^com/jpos/scanner/natives/\([^/]*\)/linux-x86_64/natives.list$|\1|p')
[ -n "$version" ] || { echo "FAIL kolvex-natives.jar has no linux-x86_64 set"; exit 1; }

rm -rf "$work"; mkdir -p "$work/home"
home=$work/home
cache=$home/.cache/kolvex/natives/$version/linux-x86_64
unset LD_LIBRARY_PATH
cd "$work"
java_run() { "$java" -Xcheck:jni -Duser.home="$home" "$@"; }

# Every file the jar lists is in the cache with the listed SHA-256, and no temporary is left.
check_cache() {
    local list sum name
    list=$(unzip -p "$lib/kolvex-natives.jar" "com/jpos/scanner/natives/$version/linux-x86_64/natives.list")
    [ -n "$list" ] || { bad "empty natives.list"; return; }
    while read -r sum name; do
        [ -f "$cache/$name" ] || { bad "$1: $name not in $cache"; continue; }
        [ "$(sha256sum "$cache/$name" | cut -d' ' -f1)" = "$sum" ] || bad "$1: $name differs from the jar"
    done <<<"$list"
    if ls "$cache" | matches '\.tmp$'; then bad "$1: temporary files left: $(ls "$cache")"; fi
}

# A second user without a passwd entry, as containers often run.
other=4242
as_other() { setpriv --reuid=$other --regid=$other --clear-groups "$@"; }
need_root() { [ "$(id -u)" = 0 ] || { echo "FAIL scenario $scenario switches users: run it as root"; exit 1; }; }
probe() { java_run -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe "$@"; }

# NativesProbe retry with its standard input on a FIFO: start_retry OUT [RUNNER...]; the
# caller waits for "NOT LOADED attempt=1" in OUT, mends the cause, then calls next_attempt.
start_retry() {
    local out=$1; shift
    rm -f "$work/go"; mkfifo "$work/go"
    "$@" "$java" -Xcheck:jni -Duser.home="${retry_home:-$home}" ${retry_opts:-} -cp "$probe_cp" \
        com.jpos.scanner.api.tests.NativesProbe retry <"$work/go" >"$out" 2>&1 &
    retry_pid=$!
    exec {retry_fd}>"$work/go"
}
# wait_line FILE PATTERN SECONDS: true once a line matches
wait_line() {
    local i
    for i in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
next_attempt() {
    echo go >&"$retry_fd"; exec {retry_fd}>&-
    local i; for i in $(seq 1200); do kill -0 "$retry_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$retry_pid" 2>/dev/null && { bad "$1: the JVM did not end"; kill "$retry_pid"; }
    wait "$retry_pid"
}

case "$scenario" in
owner)
    need_root
    ref=$work/ref
    out=$(java_run -Dkolvex.natives.cache="$ref" -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1) || bad "reference cache: $out"
    refdir=$ref/$version/linux-x86_64
    # name | how the folder is prepared | want in the output
    rows=(
      "other-owner|cp -a $ref B && chown -R $other B|(uid $other), not to this user"
      "world-writable|mkdir B && cp -a $ref/. B && chmod 0777 B|can be written by other users and has no sticky bit"
      "group-writable-folder|cp -a $ref B && chmod 0770 B/$version/linux-x86_64|linux-x86_64 (owner root, mode rwxrwx---) can be written by other users"
      "foreign-file|cp -a $ref B && chown $other B/$version/linux-x86_64/libKolvex.so|libKolvex.so belongs to $other (uid $other)"
      "writable-file|cp -a $ref B && chmod 0666 B/$version/linux-x86_64/libTavrix.so|lets other users write it"
      "linked-file|cp -a $ref B && mv B/$version/linux-x86_64/libKolvex.so $work/elsewhere.so && ln -s $work/elsewhere.so B/$version/linux-x86_64/libKolvex.so|not a regular file"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r name prep want <<<"$row"
        b=$work/c-$name
        rm -rf "$b" "$work/elsewhere.so"
        (eval "${prep//B/$b}") || { bad "$name: setup failed"; continue; }
        out=$(java_run -Dkolvex.natives.cache="$b" -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1) \
            && bad "$name: loaded: $out"
        grep -q '^LOADED' <<<"$out" && bad "$name: loaded from a folder that is not safe"
        grep -qF -- "$want" <<<"$out" || bad "$name: the reason does not say \"$want\": $(grep -m1 UnsatisfiedLinkError <<<"$out")"
    done
    # Below a sticky folder anyone may write (as /tmp), the loader makes its own folders, 0700.
    mkdir -p "$work/sticky"; chmod 1777 "$work/sticky"
    b=$work/sticky/kolvex
    out=$(java_run -Dkolvex.natives.cache="$b" -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1) || bad "sticky: $out"
    [[ $out == "LOADED source=$b/$version/linux-x86_64 state=1" ]] || bad "sticky: $out"
    for d in "$b" "$b/$version" "$b/$version/linux-x86_64"; do
        [ "$(stat -c %a "$d")" = 700 ] || bad "sticky: $d has mode $(stat -c %a "$d"), want 700"
    done
    ;;
readonly)
    need_root
    h=$work/home-other; rm -rf "$h"; mkdir -p "$h"; chown $other:$other "$h"
    c=$h/.cache/kolvex/natives/$version/linux-x86_64
    run() { as_other "$java" -Xcheck:jni -Duser.home="$h" -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1; }
    out=$(run) || bad "first load: $out"
    [[ $out == "LOADED source=$c state=1" ]] || bad "first load: $out"
    # The cache as a read-only image would have it: nothing in it may be written.
    rm -f "$c/.lock"
    find "$h/.cache" -type d -exec chmod 0500 {} +
    find "$h/.cache" -type f -exec chmod 0400 {} +
    before=$(ls -laR --time-style=full-iso "$h/.cache")
    out=$(run) || bad "read-only cache: $out"
    [[ $out == "LOADED source=$c state=1" ]] || bad "read-only cache: $out"
    [ "$before" = "$(ls -laR --time-style=full-iso "$h/.cache")" ] || bad "the read-only cache changed"
    [ ! -e "$c/.lock" ] || bad "a lock file was created in a complete cache"
    chmod -R u+w "$h/.cache"
    ;;
lock)
    need_root
    out=$(probe load 2>&1) || bad "first load: $out"
    rm -f "$cache/libVantrel.so"  # incomplete: the next start must copy, under the lock
    python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "a"); fcntl.lockf(f, fcntl.LOCK_EX); print("HELD", flush=True); time.sleep(600)' \
        "$cache/.lock" >"$work/holder" 2>&1 &
    holder=$!
    wait_line "$work/holder" HELD 60 || bad "the lock holder did not start: $(cat "$work/holder")"
    start=$(date +%s)
    start_retry "$work/retry"
    wait_line "$work/retry" "NOT LOADED attempt=1" 120 || bad "a held lock blocks the start: $(cat "$work/retry")"
    took=$(( $(date +%s) - start ))
    echo "first attempt gave up after ${took} s: $(head -1 "$work/retry")"
    grep -q "NOT LOADED attempt=1.*$cache/.lock for more than 10000 ms" "$work/retry" || bad "reason: $(cat "$work/retry")"
    kill "$holder"; wait "$holder" 2>/dev/null
    next_attempt lock
    grep -q "^LOADED attempt=2 source=$cache state=1" "$work/retry" || bad "second attempt: $(cat "$work/retry")"
    check_cache "after the lock was free"
    ;;
reasons)
    need_root
    # A home the user cannot write.
    h=$work/home-ro; rm -rf "$h"; mkdir -p "$h"; chmod 0755 "$h"
    retry_home=$h start_retry "$work/retry" as_other
    wait_line "$work/retry" "NOT LOADED attempt=1" 120 || bad "read-only home: $(cat "$work/retry")"
    grep -qF "cannot create the natives cache folder $h/.cache: Permission denied" "$work/retry" \
        || bad "read-only home: reason $(head -1 "$work/retry")"
    chown $other "$h"
    next_attempt "read-only home"
    grep -q "^LOADED attempt=2 source=$h/.cache/kolvex/natives/$version/linux-x86_64 state=1" "$work/retry" \
        || bad "read-only home, second attempt: $(cat "$work/retry")"
    # A full disk: a small file system, or where none can be mounted, a file size limit.
    full=$work/full; mkdir -p "$full"
    if mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null; then
        oserr="No space left on device"; limit=""
    else
        oserr="File too large"; limit="ulimit -f 256;"
    fi
    out=$(bash -c "$limit \"\$@\"" _ "$java" -Xcheck:jni -Duser.home="$home" -Dkolvex.natives.cache="$full/c" \
          -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1) && bad "full disk: loaded: $out"
    grep -q "cannot write $full/c/$version/linux-x86_64/lib[A-Za-z]*\.so\.[0-9]*\.tmp: $oserr" <<<"$out" \
        || bad "full disk: reason $(grep -m1 UnsatisfiedLinkError <<<"$out")"
    grep -m1 UnsatisfiedLinkError <<<"$out"
    mountpoint -q "$full" && umount "$full"
    ;;
scan)
    source "$here/sim-demo.sh"
    registry_com7 "$work/registry.reg" "$work/com7"
    export KOLVEX_REGISTRY=$work/registry.reg
    sim_start "$sim" "$work/com7"
    demo_two_scans java_run -cp "$cp" com.jpos.scanner.api.ScanDemo --type 3 --com 7 --count 2 --seconds 60
    check_cache scan
    # The extracted libKolvex finds libTavrix beside itself.
    readelf -d "$cache/libKolvex.so" | matches 'RUNPATH.*\[\$ORIGIN' || bad "libKolvex.so in the jar has no \$ORIGIN run path"
    ;;
race)
    for round in 1 2 3; do
        rm -rf "$home"; mkdir -p "$home"
        pids=() fifos=() outs=()
        for j in 1 2 3; do
            mkfifo "$work/go$j"
            java_run -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load wait \
                <"$work/go$j" >"$work/out$j" 2>&1 &
            pids+=($!)
            exec {fd}>"$work/go$j"
            fifos+=("$fd")
        done
        # Start them together once all three wait.
        for j in 1 2 3; do
            for _ in $(seq 600); do grep -q WAITING "$work/out$j" && break; sleep 0.1; done
        done
        for fd in "${fifos[@]}"; do echo go >&"$fd"; done
        for fd in "${fifos[@]}"; do exec {fd}>&-; done
        for j in 1 2 3; do
            wait "${pids[$((j - 1))]}"; rc=$?
            [ $rc -eq 0 ] || bad "round $round JVM $j: exit $rc: $(cat "$work/out$j")"
            grep -q "^LOADED source=$cache state=1" "$work/out$j" || bad "round $round JVM $j: $(cat "$work/out$j")"
            rm -f "$work/go$j"
        done
        check_cache "round $round"
    done
    ;;
checksum)
    out=$(java_run -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1) || bad "first load: $out"
    check_cache "first load"
    # A changed byte, a file of another library, a missing file, a stale temporary.
    printf 'x' | dd of="$cache/libKolvex.so" bs=1 seek=100 conv=notrunc status=none
    cp "$cache/libVantrel.so" "$cache/libTavrix.so"
    rm -f "$cache/libVantrel.so"
    echo junk >"$cache/libKolvex.so.123.tmp"
    out=$(java_run -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1) || bad "after damage: $out"
    echo "$out"
    [[ $out == "LOADED source=$cache state=1" ]] || bad "after damage: $out"
    rm -f "$cache/libKolvex.so.123.tmp"
    check_cache "after damage"
    ;;
explicit)
    out=$(java_run -Djava.library.path="$lib" -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1) || bad "load: $out"
    echo "$out"
    [[ $out == "LOADED source=java.library.path state=1" ]] || bad "source: $out"
    [ ! -e "$home/.cache" ] || bad "extracted although java.library.path has the library"
    # A library on the path that does not load is reported, not replaced by the bundled one.
    mkdir -p "$work/broken"; echo "not a library" >"$work/broken/libKolvex.so"
    out=$(java_run -Djava.library.path="$work/broken" -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe load 2>&1) && bad "a broken library on the path loaded: $out"
    grep -q UnsatisfiedLinkError <<<"$out" || bad "no UnsatisfiedLinkError for the broken library: $out"
    [ ! -e "$home/.cache" ] || bad "extracted although java.library.path names a library"
    out=$(java_run -cp "$probe_cp" com.jpos.scanner.api.tests.NativesProbe platforms 2>&1) || bad "$out"
    echo "$out"
    ;;
contents)
    python3 - "$lib/kolvex-natives.jar" "$version" <<'PY' || fail=1
import hashlib, struct, sys, zipfile
jar, version = sys.argv[1], sys.argv[2]
machines = {"linux-x86_64": ("ELF", 62), "windows-x86": ("PE", 0x14C), "windows-x86_64": ("PE", 0x8664)}
names = {"linux-x86_64": ["libTavrix.so", "libVantrel.so", "libKolvex.so"],
         "windows-x86": ["Tavrix.dll", "Vantrel.dll", "Kolvex.dll"],
         "windows-x86_64": ["Tavrix.dll", "Vantrel.dll", "Kolvex.dll"]}
z = zipfile.ZipFile(jar)
root = "com/jpos/scanner/natives/%s/" % version
platforms = sorted({n[len(root):].split("/")[0] for n in z.namelist() if n.startswith(root) and n != root})
bad = 0
def fail(msg):
    global bad
    print("FAIL " + msg); bad = 1
for p in platforms:
    if p not in machines:
        fail("unknown platform folder " + p); continue
    listed = [l.split() for l in z.read(root + p + "/natives.list").decode().splitlines() if l.strip()]
    if sorted(n for _, n in listed) != sorted(names[p]):
        fail("%s lists %s" % (p, [n for _, n in listed]))
    for sha, name in listed:
        data = z.read(root + p + "/" + name)
        if hashlib.sha256(data).hexdigest() != sha:
            fail("%s/%s: SHA-256 differs from natives.list" % (p, name))
        kind, want = machines[p]
        if kind == "ELF":
            got = struct.unpack("<H", data[18:20])[0] if data[:4] == b"\x7fELF" else None
        else:
            off = struct.unpack("<I", data[0x3C:0x40])[0] if data[:2] == b"MZ" else 0
            got = struct.unpack("<H", data[off + 4:off + 6])[0] if data[off:off + 4] == b"PE\0\0" else None
        if got != want:
            fail("%s/%s: machine %s, want %s" % (p, name, got, want))
print("platforms in the jar: " + " ".join(platforms))
if "linux-x86_64" not in platforms:
    fail("no linux-x86_64 set")
sys.exit(bad)
PY
    ;;
*) echo "unknown scenario $scenario"; exit 2 ;;
esac
[ $fail -eq 0 ] && echo "PASS natives $scenario"
exit $fail

#!/usr/bin/env bash
# The Debian package: installed with dpkg into a root of its own (its maintainer scripts run
# outside a chroot, with DPKG_ROOT naming that root), then used as a POS application would,
# as the unprivileged user nobody: kolvex-doctor config over the installed configuration, and
# ScanDemo scanning two labels from the installed simulator through the installed libraries
# and jars. An upgrade keeps an edited configuration, removal keeps /etc/kolvex, purge removes
# it; lintian reports no errors; the udev rule matches the scanners the plug-in opens.
#   deb.sh DEB WORKDIR JAVA HELPERS-DIR     (HELPERS-DIR: tests/api, for sim-demo.sh)
set -uo pipefail
# grep -q stops reading at its first match, and the writer's SIGPIPE would then fail the
# pipe under pipefail: a pipe is searched to its end.
matches() { grep "$@" >/dev/null; }
deb=$1 work=$2 java=$3 helpers=$4
fail=0
bad() { echo "FAIL $*"; fail=1; }
source "$helpers/sim-demo.sh"
[ "$(id -u)" -eq 0 ] || { echo "FAIL deb: needs root (dpkg --root, runuser)"; exit 1; }
[ -f "$deb" ] || { echo "FAIL deb: no package $deb"; exit 1; }
user=nobody

rm -rf "$work"; mkdir -p "$work"
work=$(cd "$work" && pwd)
chmod 755 "$work"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The user database of the root, where postinst adds the group.
cp -p /etc/passwd /etc/group /etc/shadow /etc/gshadow "$root/etc/" 2>/dev/null
dpkg_root() { dpkg --root="$root" --force-script-chrootless --force-depends "$@"; }

# Contents, as listed by dpkg-deb.
version=$(dpkg-deb -f "$deb" Version)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/lib/kolvex/libKolvex.so ./usr/lib/kolvex/libTavrix.so ./usr/lib/kolvex/libVantrel.so \
         ./usr/lib/kolvex/kolvex-doctor ./usr/bin/kolvex-doctor ./etc/kolvex/registry.reg \
         ./etc/logrotate.d/kolvex ./lib/udev/rules.d/70-kolvex.rules \
         ./usr/share/doc/kolvex/examples/javapos/jpos.xml ./usr/share/doc/kolvex/README.md \
         "./usr/share/maven-repo/com/jpos/scanner/kolvex-javapos/$version/kolvex-javapos-$version.pom"; do
    grep -qE " $f( |$)" <<<"$contents" || bad "not in the package: $f"
done
for j in kolvex kolvex-api kolvex-javapos kolvex-natives; do
    grep -qE " ./usr/share/java/$j-$version.jar$" <<<"$contents" || bad "not in the package: /usr/share/java/$j-$version.jar"
    grep -qE " ./usr/share/java/$j.jar -> $j-$version.jar$" <<<"$contents" || bad "no version-less link /usr/share/java/$j.jar"
done
conffiles=$(dpkg-deb -I "$deb" conffiles)
grep -qx /etc/kolvex/registry.reg <<<"$conffiles" || bad "registry.reg is not a conffile"

# Install.
dpkg_root -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; bad "dpkg -i"; }
grep -q '^kolvex:' "$root/etc/group" || bad "postinst did not create the group kolvex"
[ -d "$root/var/log/kolvex" ] && [ "$(stat -c %a "$root/var/log/kolvex")" = 2775 ] || bad "trace folder /var/log/kolvex missing or not mode 2775"
gid=$(sed -n 's/^kolvex:[^:]*:\([0-9]*\):.*/\1/p' "$root/etc/group")
[ "$(stat -c %g "$root/var/log/kolvex")" = "$gid" ] || bad "trace folder not of the group kolvex"
# The Maven repository: each jar (a link into /usr/share/java) and POM matches its checksum.
for j in kolvex kolvex-api kolvex-javapos kolvex-natives; do
    for f in "$root/usr/share/maven-repo/com/jpos/scanner/$j/$version/$j-$version".{jar,pom}; do
        [ "$(sha1sum <"$f" 2>/dev/null | cut -d' ' -f1)" = "$(cat "$f.sha1" 2>/dev/null)" ] || bad "checksum of ${f#"$root"}"
    done
done
readelf -d "$root/usr/lib/kolvex/libKolvex.so" | matches 'R.*PATH.*\[\$ORIGIN\]' || bad "libKolvex.so has no \$ORIGIN run path"
cmp -s "$root/etc/kolvex/registry.reg" "$(dirname "$0")/../../packaging/kolvex-example-linux.reg" || bad "/etc/kolvex/registry.reg is not the example configuration"

# The udev rule against the ids the plug-in opens (vendor 03f0 product 5539; vendor 6a2f with a
# product id ending in 10), and near misses; each match gives uaccess, the group and 0660.
python3 - "$root/lib/udev/rules.d/70-kolvex.rules" <<'PY' || bad "udev rule"
import fnmatch, re, sys
rules = []
for line in open(sys.argv[1]):
    line = line.strip()
    if not line or line.startswith('#'):
        continue
    kv = dict((m.group(1), (m.group(2), m.group(3))) for m in
              re.finditer(r'([A-Z]+(?:\{[a-zA-Z]+\})?)\s*(==|\+=|=)\s*"([^"]*)"', line))
    rules.append(kv)
cases = [("03f0", "5539", True), ("6a2f", "0a10", True), ("6a2f", "ff10", True),
         ("6a2f", "0a11", False), ("6a2f", "1001", False), ("03f0", "5538", False),
         ("03f1", "5539", False), ("1234", "0a10", False)]
ok = True
for vid, pid, want in cases:
    hits = [r for r in rules if r.get("SUBSYSTEM") == ("==", "hidraw")
            and fnmatch.fnmatchcase(vid, r["ATTRS{idVendor}"][1])
            and fnmatch.fnmatchcase(pid, r["ATTRS{idProduct}"][1])]
    if bool(hits) != want:
        print("FAIL udev rule: %s:%s %s" % (vid, pid, "not matched" if want else "matched")); ok = False
    for r in hits:
        if r.get("TAG") != ("+=", "uaccess") or r.get("GROUP") != ("=", "kolvex") or r.get("MODE") != ("=", "0660"):
            print("FAIL udev rule for %s:%s lacks uaccess, GROUP kolvex or MODE 0660: %r" % (vid, pid, r)); ok = False
sys.exit(0 if ok else 1)
PY

# The logrotate rule, run by logrotate on a trace folder of the test's own (the group root
# instead of kolvex, which this machine lacks): the trace is rotated and compressed one run
# later, and the next trace line creates the file again.
if command -v logrotate >/dev/null; then
    mkdir -p "$work/log" && chmod 2775 "$work/log"
    sed -e "s|/var/log/kolvex/|$work/log/|" -e 's/su root kolvex/su root root/' \
        "$root/etc/logrotate.d/kolvex" >"$work/logrotate.conf"
    grep -qF "$work/log/*.log" "$work/logrotate.conf" || bad "logrotate rule does not name /var/log/kolvex/*.log"
    echo "first line" >"$work/log/jpos.log"
    logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" || bad "logrotate (first run)"
    [ -f "$work/log/jpos.log.1" ] && [ ! -e "$work/log/jpos.log" ] || bad "logrotate did not rotate jpos.log"
    echo "second line" >"$work/log/jpos.log"
    logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" || bad "logrotate (second run)"
    [ -f "$work/log/jpos.log.2.gz" ] && [ -f "$work/log/jpos.log.1" ] || bad "logrotate did not compress the older trace"
else
    bad "logrotate is not installed (tools/install-deps.sh)"
fi

# kolvex-doctor config as nobody, from PATH's link, over the installed configuration.
out=$(runuser -u "$user" -- env KOLVEX_REGISTRY="$root/etc/kolvex/registry.reg" "$root/usr/bin/kolvex-doctor" config 2>&1); rc=$?
echo "$out"
case $rc in 0|3) ;; *) bad "kolvex-doctor config: exit $rc" ;; esac
grep -qF "$root/usr/lib/kolvex/libTavrix.so" <<<"$out" || bad "the doctor did not load the installed Tavrix"
grep -qF "/var/log/kolvex/jpos.log" <<<"$out" || bad "the doctor does not show the installed LogFileFullPath"

# An end-to-end scan as nobody: the installed simulator, libraries and jars.
mkdir -p "$work/e2e/home"; chmod -R 777 "$work/e2e"
registry_com7 "$work/e2e/registry.reg" "$work/e2e/com7"
chmod 644 "$work/e2e/registry.reg"
export KOLVEX_REGISTRY=$work/e2e/registry.reg
printf '#!/bin/sh\nexec runuser -u %s -- "%s" "$@"\n' "$user" "$root/usr/lib/kolvex/scanner-sim" >"$work/sim-as-user"
chmod 755 "$work/sim-as-user"
sim_start "$work/sim-as-user" "$work/e2e/com7"
[ "$(stat -c %U "$(readlink -f "$work/e2e/com7")")" = "$user" ] || bad "the simulator's terminal is not $user's"
demo_two_scans runuser -u "$user" -- "$java" -Xcheck:jni -Duser.home="$work/e2e/home" \
    -Djava.library.path="$root/usr/lib/kolvex" \
    -cp "$root/usr/share/java/kolvex.jar:$root/usr/share/java/kolvex-api.jar" \
    com.jpos.scanner.api.ScanDemo --type 3 --com 7 --count 2 --seconds 60
sim_stop
unset KOLVEX_REGISTRY

# An upgrade (the same package again) keeps an edited configuration.
echo '; edited on this lane' >>"$root/etc/kolvex/registry.reg"
dpkg_root -i "$deb" >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log"; bad "dpkg -i (again)"; }
grep -q '^; edited on this lane' "$root/etc/kolvex/registry.reg" || bad "reinstalling overwrote the edited registry.reg"

# Removal keeps /etc/kolvex, purge removes it.
dpkg_root -r kolvex >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; bad "dpkg -r"; }
for f in usr/lib/kolvex usr/bin/kolvex-doctor usr/share/java/kolvex.jar "usr/share/java/kolvex-$version.jar" \
         usr/share/maven-repo/com/jpos/scanner lib/udev/rules.d/70-kolvex.rules usr/share/doc/kolvex; do
    [ -e "$root/$f" ] || [ -L "$root/$f" ] && bad "left after dpkg -r: /$f"
done
[ -f "$root/etc/kolvex/registry.reg" ] || bad "dpkg -r removed /etc/kolvex/registry.reg"
dpkg_root --purge kolvex >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; bad "dpkg --purge"; }
[ -e "$root/etc/kolvex" ] && bad "purge left /etc/kolvex"
[ -e "$root/etc/logrotate.d/kolvex" ] && bad "purge left /etc/logrotate.d/kolvex"

# lintian: no errors (warnings are printed for the reader).
if command -v lintian >/dev/null; then
    lintian --fail-on error --allow-root "$deb" >"$work/lintian.log" 2>&1; rc=$?
    cat "$work/lintian.log"
    [ $rc -eq 0 ] || bad "lintian reports errors"
else
    bad "lintian is not installed (tools/install-deps.sh)"
fi

[ $fail -eq 0 ] && echo "PASS deb"
exit $fail

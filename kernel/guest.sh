#!/bin/bash
# Runs inside the virtual machine, in the host's files (read-only, with a tmpfs on top), as
# root: the kernel's modules for USB, ftdi_sio and uhid, then the scenarios in one JVM.
# Arguments come in /lane-out/args: "test SCENARIO..." or "bench".
set -u
out=/lane-out
repo=$(cat $out/repo)
b=$repo/build/linux
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts && mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /tmp
ver=$(uname -r)
mkdir -p /lib/modules/$ver
mount --bind "$repo/build/kernel/root/lib/modules/$ver" /lib/modules/$ver
for m in uhci-hcd ftdi_sio uhid hid-generic; do
  modprobe $m || echo "FAIL guest: modprobe $m" >>$out/results
done
stty -F /dev/ttyS1 raw -echo 115200
export HOME=/tmp/home && mkdir -p $HOME
# COM1 is the adapter; the trace goes to /tmp (a file opened for every line is slow over 9p)
# and is copied out at the end.
export KOLVEX_REGISTRY=/tmp/lane.reg
cat >$KOLVEX_REGISTRY <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\COM]
"COM1"="/dev/ttyUSB0"

[HKEY_LOCAL_MACHINE\SOFTWARE\Tavrix\HID]
"Params1"="serial=KXLANE1"
"Params2"="serial=KXLANE2"

[HKEY_LOCAL_MACHINE\SOFTWARE\ScannerConfig\JposScanner]
"LogFileFullPath"="/tmp/trace.log"
"LogLevel"=dword:00000005
REG
# The JavaPOS test harness's control and entries over the 1.16 declarations, and our jars.
cp=$b/javapos/jpos-declarations-1.16.jar:$b/tests/javapos/kolvex-javapos-tests.jar
cp=$cp:$b/kernel/kolvex-kernel-lane.jar:$b/lib/kolvex.jar:$b/lib/kolvex-api.jar:$b/lib/kolvex-javapos.jar
read -r -a args <$out/args
java -Djava.library.path=$b/lib -cp "$cp" com.jpos.scanner.javapos.tests.KernelLane \
  "$b" /dev/ttyS1 "${args[@]}" >>$out/results 2>$out/java.err
status=$?
cp /tmp/trace.log $out/trace.log 2>/dev/null
dmesg >$out/dmesg.log
exit $status

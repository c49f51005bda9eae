#!/usr/bin/env bash
# The kernel lane: the built linux preset against real kernel drivers (ftdi_sio behind an
# emulated FTDI adapter, hidraw nodes of uhid scanners), in a virtual machine that boots
# Debian's kernel under QEMU's software emulation and runs the host's own files.
#
#   kernel/lane.sh [SCENARIO...]     every scenario (or those named): a line each, then
#                                    "N passed, N failed"; exit status 1 on any failure
#   kernel/lane.sh bench             the latency figures (informative)
#
# Needs the linux preset built (build/linux) and the packages of tools/install-deps.sh. The
# kernel package is fetched once into build/kernel/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
K=$ROOT/build/kernel
B=$ROOT/build/linux

die() {  # the lane cannot run: that is a failure, said plainly
  echo "kernel lane cannot run: $*"
  echo "0 passed, 1 failed"
  exit 1
}

# The guest kernel: the version the linux-image-amd64 package points at today, fetched by its
# exact name (a wildcard would fetch every version) and unpacked once.
prepare_kernel() {
  if ! ls "$K"/root/boot/vmlinuz-* >/dev/null 2>&1; then
    local pkg
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
          sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -1 || true)
    [ -n "$pkg" ] || die "apt-cache names no linux-image-<version>-amd64 (is apt-get update done?)"
    rm -rf "$K/dl" "$K/root" && mkdir -p "$K/dl"
    chmod 777 "$K/dl"  # apt's download user writes there
    (cd "$K/dl" && apt-get download -q "$pkg" >/dev/null) || die "apt-get download $pkg failed"
    dpkg-deb -x "$K"/dl/*.deb "$K/root.tmp" || die "cannot unpack $pkg"
    mv "$K/root.tmp" "$K/root" && rm -rf "$K/dl"
  fi
  VMLINUZ=$(ls "$K"/root/boot/vmlinuz-* | head -1)
  VER=${VMLINUZ##*/vmlinuz-}
  [ -f "$K/root/lib/modules/$VER/modules.dep" ] || depmod -b "$K/root" "$VER"
}

# The initramfs: busybox, the modules that reach the host's files (in load order) and init.
prepare_initramfs() {
  local img=$K/initramfs.gz
  if [ -f "$img" ] && [ "$img" -nt "$ROOT/kernel/init" ] && [ "$img" -nt "$VMLINUZ" ]; then return; fi
  local dir=$K/initramfs
  rm -rf "$dir" && mkdir -p "$dir/bin" "$dir/modules"
  cp /bin/busybox "$dir/bin/busybox"
  cp "$ROOT/kernel/init" "$dir/init"
  : >"$dir/modules.list"
  local name m
  for name in virtio_pci 9pnet_virtio 9p overlay; do
    for m in $(modprobe -d "$K/root" -S "$VER" --show-depends "$name" | sed -n 's/^insmod \([^ ]*\).*/\1/p'); do
      grep -qx "${m##*/}" "$dir/modules.list" && continue
      cp "$m" "$dir/modules/" && echo "${m##*/}" >>"$dir/modules.list"
    done
  done
  (cd "$dir" && find . | cpio -o -H newc --quiet | gzip -1 >"$img.tmp") && mv "$img.tmp" "$img"
}

command -v qemu-system-x86_64 >/dev/null || die "qemu-system-x86_64 missing (tools/install-deps.sh)"
[ -x /bin/busybox ] || die "busybox missing (busybox-static, tools/install-deps.sh)"
for f in lib/libKolvex.so kernel/kolvex-kernel-lane.jar bin/uhid-scanner bin/tvx-probe bin/scanner-sim bin/kolvex-doctor; do
  [ -e "$B/$f" ] || die "$B/$f missing: build the linux preset first (./dev build linux)"
done
prepare_kernel
prepare_initramfs

run=$K/run
rm -rf "$run" && mkdir -p "$run/out"
echo "$ROOT" >"$run/out/repo"
if [ "${1:-}" = bench ]; then echo "bench" >"$run/out/args"; else echo "test $*" >"$run/out/args"; fi
: >"$run/out/results"

start=$(date +%s)
# Software emulation (TCG): a stock kernel hangs under -enable-kvm on these machines. The whole
# lane is bounded: a guest that hangs is stopped, and its scenarios count as failed.
timeout 540 qemu-system-x86_64 -m 2048 -smp 2 -display none -no-reboot \
  -kernel "$VMLINUZ" -initrd "$K/initramfs.gz" -append "console=ttyS0 quiet panic=-1" \
  -serial "file:$run/console.log" \
  -chardev "socket,id=ctl,path=$run/ctl,server=on,wait=off" -serial chardev:ctl \
  -monitor "unix:$run/mon,server=on,wait=off" \
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$run/out,mount_tag=out,security_model=none" \
  -usb -chardev "socket,id=s0,path=$run/ftdi,server=on,wait=off" \
  -device usb-serial,id=scanner,chardev=s0 &
qemu=$!
python3 "$ROOT/kernel/host_driver.py" "$run" &
driver=$!
wait "$qemu" || true
kill "$driver" 2>/dev/null || true
wait "$driver" 2>/dev/null || true

passed=$(grep -c '^PASS ' "$run/out/results" || true)
failed=$(grep -c '^FAIL ' "$run/out/results" || true)
grep -E '^(PASS|FAIL|BENCH|NOTE) ' "$run/out/results" || true
status=$(cat "$run/out/status" 2>/dev/null || echo none)
if [ "$status" != 0 ]; then
  echo "FAIL lane: the guest's run ended with status $status (console: $run/console.log, JVM: $run/out/java.err)"
  tail -5 "$run/out/java.err" 2>/dev/null || tail -20 "$run/console.log"
  failed=$((failed + 1))
fi
echo "=== kernel lane: $(( $(date +%s) - start )) s (logs in $run)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

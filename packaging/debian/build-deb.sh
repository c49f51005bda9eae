#!/usr/bin/env bash
# Builds the Debian package from a Linux build: installs the build into a staging tree, lays
# it out as Debian expects, and packs it with dpkg-deb (as root through fakeroot).
#   packaging/debian/build-deb.sh BUILD-DIR OUT-DIR      (./dev package does this)
# Layout:
#   /usr/lib/kolvex/        libKolvex.so libTavrix.so libVantrel.so (a private folder: Kolvex
#                           finds Tavrix beside itself through $ORIGIN, Tavrix loads Vantrel
#                           from its own folder), kolvex-doctor, scanner-sim
#   /usr/bin/kolvex-doctor  a link to the one above (it finds Tavrix beside its real file)
#   /usr/share/java/        NAME-VERSION.jar and the version-less link NAME.jar
#   /usr/share/maven-repo/  the Maven repository of the jars (the jars: links into /usr/share/java)
#   /etc/kolvex/registry.reg, /etc/logrotate.d/kolvex   configuration files
#   /lib/udev/rules.d/70-kolvex.rules
#   /usr/share/doc/kolvex/  README.md, examples (kolvex-try.reg, javapos/)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
out=${2:?output folder}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build-deb: no project version in $build/CMakeCache.txt"; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$build/deb
rm -rf "$work"
tree=$work/tree root=$work/root
cmake --install "$build" --prefix "$tree" --strip >"$work.install.log" 2>&1 ||
    { cat "$work.install.log"; echo "build-deb: cmake --install failed"; exit 1; }

d() { mkdir -p "$root/$1"; }
d usr/lib/kolvex; d usr/bin; d usr/share/java; d etc/kolvex; d etc/logrotate.d
d lib/udev/rules.d; d usr/share/doc/kolvex/examples/javapos; d DEBIAN
for f in libKolvex.so libTavrix.so libVantrel.so; do
    install -m 644 "$tree/lib/$f" "$root/usr/lib/kolvex/$f"
done
install -m 755 "$tree/bin/kolvex-doctor" "$tree/bin/scanner-sim" "$root/usr/lib/kolvex/"
ln -s ../lib/kolvex/kolvex-doctor "$root/usr/bin/kolvex-doctor"
for j in kolvex kolvex-api kolvex-javapos kolvex-natives; do
    install -m 644 "$tree/lib/$j.jar" "$root/usr/share/java/$j-$version.jar"
    ln -s "$j-$version.jar" "$root/usr/share/java/$j.jar"
done
cp -r "$tree/share/maven-repo" "$root/usr/share/maven-repo"
# The repository's jars are links to the same files in /usr/share/java, as Debian's own Java
# packages lay them out (the checksums hold for the files they point to).
for j in kolvex kolvex-api kolvex-javapos kolvex-natives; do
    ln -sf "../../../../../../java/$j-$version.jar" "$root/usr/share/maven-repo/com/jpos/scanner/$j/$version/$j-$version.jar"
done
install -m 644 "$tree/etc/kolvex-example.reg" "$root/etc/kolvex/registry.reg"
install -m 644 "$here/logrotate" "$root/etc/logrotate.d/kolvex"
install -m 644 "$here/70-kolvex.rules" "$root/lib/udev/rules.d/70-kolvex.rules"
install -m 644 "$tree/etc/kolvex-try.reg" "$root/usr/share/doc/kolvex/examples/kolvex-try.reg"
install -m 644 "$tree/etc/javapos/jpos.xml" "$tree/etc/javapos/jpos.properties" \
    "$root/usr/share/doc/kolvex/examples/javapos/"
install -m 644 "$here/copyright" "$root/usr/share/doc/kolvex/copyright"
# The README: the package's own opening, then the user sections of the project's README.
sed "s/@PROJECT_VERSION@/$version/g" "$here/README-head.md.in" >"$work/README-head.md"
cmake -DIN="$src/README.md" -DHEAD="$work/README-head.md" -DOUT="$root/usr/share/doc/kolvex/README.md" \
    -P "$src/cmake/ReadmeUser.cmake"
date=$(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}")
printf 'kolvex (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Kolvex maintainers <kolvex@example.com>  %s\n' \
    "$version" "$version" "$date" | gzip -9n >"$root/usr/share/doc/kolvex/changelog.gz"
find "$root/usr/share/doc" -type f -exec chmod 644 {} +
find "$root" -type d -exec chmod 755 {} +

# The libraries' dependencies as dpkg-shlibdeps finds them.
mkdir -p "$work/src/debian"
printf 'Source: kolvex\n\nPackage: kolvex\nArchitecture: amd64\n' >"$work/src/debian/control"
deps=$(cd "$work/src" && dpkg-shlibdeps -O -e"$root/usr/lib/kolvex/libKolvex.so" \
    -e"$root/usr/lib/kolvex/libTavrix.so" -e"$root/usr/lib/kolvex/libVantrel.so" \
    -e"$root/usr/lib/kolvex/kolvex-doctor" -e"$root/usr/lib/kolvex/scanner-sim" \
    -l"$root/usr/lib/kolvex" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$deps" ] || { echo "build-deb: dpkg-shlibdeps found no dependencies"; exit 1; }
deps="$deps, passwd"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$deps/" "$here/control.in" >"$root/DEBIAN/control"
printf '/etc/kolvex/registry.reg\n/etc/logrotate.d/kolvex\n' >"$root/DEBIAN/conffiles"
install -m 755 "$here/postinst" "$here/postrm" "$root/DEBIAN/"
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/conffiles" "$root/DEBIAN/md5sums"
deb=$out/kolvex_${version}_amd64.deb
fakeroot dpkg-deb --build -Zxz "$root" "$deb" >/dev/null
echo "$deb"

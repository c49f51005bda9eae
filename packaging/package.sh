#!/usr/bin/env bash
# Builds every package from the builds of the linux, win32 and win64 presets into OUT:
#   kolvex_VERSION_amd64.deb         the Debian package (packaging/debian/build-deb.sh)
#   kolvex-VERSION-win32.msi, -win64.msi   the Windows installers (wixl, packaging/windows)
#   maven-repo/                      the jars as a Maven repository
#   kolvex-VERSION-*.tar.gz / .zip   the install trees as archives (CPack)
#   packaging/package.sh SOURCE-DIR OUT     (./dev package builds the presets first)
set -euo pipefail
src=$(cd "${1:?source folder}" && pwd)
out=${2:?output folder}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$src/build/linux/CMakeCache.txt")

bash "$src/packaging/debian/build-deb.sh" "$src/build/linux" "$out"

rm -rf "$out/maven-repo" "$src/build/linux/maven-tree"
cmake --install "$src/build/linux" --prefix "$src/build/linux/maven-tree" >/dev/null
cp -r "$src/build/linux/maven-tree/share/maven-repo" "$out/maven-repo"
echo "$out/maven-repo"

for p in win32 win64; do
    arch=$([ $p = win64 ] && echo x64 || echo x86)
    tree=$src/build/$p/msi-tree
    rm -rf "$tree"
    cmake --install "$src/build/$p" --prefix "$tree" --strip >/dev/null
    # wixl takes the files' sources relative to the folder it runs in.
    (cd "$tree" && wixl -a $arch -D Arch=$arch -D Version="$version" -D Tree=. \
        -o "$out/kolvex-$version-$p.msi" "$src/packaging/windows/kolvex.wxs")
    echo "$out/kolvex-$version-$p.msi"
done

for p in linux win32 win64; do
    (cd "$src/build/$p" && cpack -B "$out" >/dev/null && rm -rf "$out/_CPack_Packages")
done
ls "$out"/kolvex-"$version"-*.{tar.gz,zip} 2>/dev/null

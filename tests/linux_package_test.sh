#!/usr/bin/env bash
# Makes the build's release packages with cpack (into BUILD_DIR/packages), checks that the
# Debian packages split the files as Debian splits a library, and builds and runs the consumers
# of CONSUMER_DIR against what the packages hold alone: the .tar.gz unpacked anywhere, and the
# three .deb unpacked into one root. The tool of the .deb converts a text. LIBDIR is the
# build's library folder under the prefix.
#   linux_package_test.sh BUILD_DIR CONSUMER_DIR VERSION LIBDIR
set -euo pipefail
build_dir=$1
consumer_dir=$2
version=$3
lib=./usr/$4
soversion=${version%%.*}
arch=$(dpkg --print-architecture)
packages=$build_dir/packages
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "$*" >&2
  exit 1
}

rm -f "$packages"/*.tar.gz "$packages"/*.deb
cpack --config "$build_dir/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  fail "$(cat "$scratch/cpack.log")"
tarball=$packages/Mirvane-$version-Linux-$(uname -m).tar.gz
library_deb=$packages/libmirvane${soversion}_${version}_$arch.deb
dev_deb=$packages/libmirvane-dev_${version}_$arch.deb
tool_deb=$packages/mirvane_${version}_$arch.deb
for package in "$tarball" "$library_deb" "$dev_deb" "$tool_deb"; do
  [ -f "$package" ] || fail "cpack made no $(basename "$package"); it made: $(ls "$packages")"
done

# files DEB: the paths of the files and links the package holds, sorted.
files() { dpkg-deb -c "$1" | grep -v '^d' | awk '{print $6}' | sort; }

# expect_only DEB FILE...: fails unless the package holds these files and links and no other.
expect_only() {
  local package=$1
  shift
  [ "$(files "$package")" = "$(printf '%s\n' "$@" | sort)" ] ||
    fail "$(basename "$package") holds: $(files "$package")"
}

expect_only "$library_deb" "$lib/libmirvane.so.$soversion" "$lib/libmirvane.so.$version"
shlibs=$(dpkg-deb -I "$library_deb" shlibs)
[ "$shlibs" = "libmirvane $soversion libmirvane$soversion (>= $version)" ] ||
  fail "its shlibs file says: $shlibs"

for file in ./usr/include/mirvane.h ./usr/include/mirvane/codec.h "$lib/libmirvane.so" \
  "$lib/libmirvane_codec.a" "$lib/pkgconfig/mirvane.pc" "$lib/cmake/Mirvane/MirvaneConfig.cmake"; do
  files "$dev_deb" | grep -qx "$file" || fail "$(basename "$dev_deb") holds no $file"
done
depends=$(dpkg-deb -f "$dev_deb" Depends)
[ "$depends" = "libmirvane$soversion (= $version)" ] || fail "the -dev package depends on: $depends"
expect_only "$tool_deb" ./usr/bin/mirvane
dpkg-deb -f "$tool_deb" Depends | grep -q libc6 || fail "the tool's package depends on no libc6"

mkdir "$scratch/root" "$scratch/tarball"
for package in "$library_deb" "$dev_deb" "$tool_deb"; do
  dpkg-deb -x "$package" "$scratch/root"
done
soname=$(objdump -p "$scratch/root/$lib/libmirvane.so.$version" |
  awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libmirvane.so.$soversion" ] || fail "the shared library's soname is $soname"
mkdir "$scratch/root-work"
bash "$(dirname "$0")/consumer_build.sh" "$scratch/root/usr" "$consumer_dir" "$scratch/root-work"
decoded=$(printf 'a\\u4E2D' | "$scratch/root/usr/bin/mirvane" decode)
[ "$decoded" = $'a\xE4\xB8\xAD' ] || fail "the packaged tool decoded a\\u4E2D to $decoded"
echo "deb packages: the library, its -dev package and the tool work unpacked"

tar -xzf "$tarball" -C "$scratch/tarball"
mkdir "$scratch/tarball-work"
bash "$(dirname "$0")/consumer_build.sh" "$scratch/tarball/$(basename "$tarball" .tar.gz)" \
  "$consumer_dir" "$scratch/tarball-work"
echo "tar.gz package: the consumers build and run against it"

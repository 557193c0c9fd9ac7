#!/usr/bin/env bash
# Makes the build's release ZIP with cpack (into BUILD_DIR/packages), unpacks it and builds,
# with the build's compilers and what the ZIP holds alone, the hosts a Windows user would: the
# C host of CONSUMER_DIR in C and in C++ with the import library, in C with an import library
# made from the .def, the C++ core's program, and both through find_package(Mirvane). Each then
# runs beside the package's Mirvane.dll under EMULATOR, where one is given, and so does the
# package's mirvane.exe, which needs no DLL of the package.
#   windows_package_test.sh BUILD_DIR CONSUMER_DIR VERSION BITS TOOLCHAIN CC CXX DLLTOOL
#                           [EMULATOR...]
set -euo pipefail
build_dir=$1
consumer_dir=$2
version=$3
bits=$4
toolchain=$5
cc=$6
cxx=$7
dlltool=$8
shift 8
emulator=("$@")
scratch=$(mktemp -d "$build_dir/package-test.XXXXXX")  # inside the tree the emulator sees
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "$*" >&2
  exit 1
}

zip=$build_dir/packages/Mirvane-$version-win$bits.zip
rm -f "$zip"
cpack --config "$build_dir/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  fail "$(cat "$scratch/cpack.log")"
[ -f "$zip" ] || fail "cpack made no $(basename "$zip")"
(cd "$scratch" && cmake -E tar xf "$zip")
package=$scratch/$(basename "$zip" .zip)
for file in bin/Mirvane.dll bin/mirvane.exe lib/Mirvane.dll.a lib/mirvane.def lib/libmirvane_codec.a \
  lib/libmirvane_gnu_libiconv.a include/mirvane.h include/mirvane/codec.h README.md; do
  [ -f "$package/$file" ] || fail "$(basename "$zip") holds no $file"
done

hosts=$scratch/hosts
mkdir "$hosts"
cp "$package/bin/Mirvane.dll" "$hosts/"
include=-I$package/include
"$cc" -o "$hosts/c_host.exe" "$consumer_dir/main.c" "$include" "$package/lib/Mirvane.dll.a"
"$cxx" -o "$hosts/cxx_host.exe" -x c++ "$consumer_dir/main.c" -x none "$include" \
  "$package/lib/Mirvane.dll.a" -static
# --kill-at: the DLL exports the names that the 32-bit .def decorates without their decoration.
"$dlltool" --kill-at -d "$package/lib/mirvane.def" -D Mirvane.dll -l "$scratch/libmirvane.a"
"$cc" -o "$hosts/def_host.exe" "$consumer_dir/main.c" "$include" "$scratch/libmirvane.a"
"$cxx" -std=c++20 -o "$hosts/codec_host.exe" "$consumer_dir/codec.cpp" "$include" \
  "$package/lib/libmirvane_codec.a" "$package/lib/libmirvane_gnu_libiconv.a" -static

cmake -S "$consumer_dir" -B "$scratch/cmake-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DMirvane_DIR="$package/lib/cmake/Mirvane" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
cp "$scratch/cmake-build/consumer.exe" "$hosts/cmake_host.exe"
cp "$scratch/cmake-build/codec_consumer.exe" "$hosts/cmake_codec_host.exe"

if [ "${#emulator[@]}" -eq 0 ]; then
  echo "built every host against $(basename "$zip"); none ran, as Wine cannot run them here"
  exit 0
fi
cd "$hosts"
for host in c_host cxx_host def_host codec_host cmake_host cmake_codec_host; do
  echo -n "$host: "
  "${emulator[@]}" "./$host.exe"
done

# The tool alone in a folder, both ways, from files given by names relative to that folder
# (which the emulated machine, where it runs the tool, passes as they are).
mkdir "$scratch/tool"
cp "$package/bin/mirvane.exe" "$scratch/tool/"
cd "$scratch/tool"
printf '\\u20AC5 \xd6\xd0' >escaped.txt
printf '\xe2\x82\xac5 \xe4\xb8\xad' >utf8.txt
"${emulator[@]}" ./mirvane.exe decode escaped.txt | cmp -s - utf8.txt ||
  fail "the package's mirvane.exe did not decode escaped.txt to utf8.txt"
"${emulator[@]}" ./mirvane.exe encode utf8.txt | cmp -s - escaped.txt ||
  fail "the package's mirvane.exe did not encode utf8.txt to escaped.txt"
echo "mirvane.exe: $("${emulator[@]}" ./mirvane.exe --version)"

#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a scratch prefix, then builds and runs a small C host
# against it twice, once through find_package(Mirvane) and once through pkg-config, and a small
# C++ program against the C++ core through find_package(Mirvane).
set -euo pipefail
build_dir=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null

cmake -S "$source_dir" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
"$scratch/cmake-build/consumer"
"$scratch/cmake-build/codec_consumer"

# The installed tree is moved first: the pkg-config file must not depend on where it was put.
mv "$scratch/prefix" "$scratch/moved"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$scratch/moved" -name mirvane.pc)")
# shellcheck disable=SC2046
cc -o "$scratch/pkg-config-consumer" "$source_dir/main.c" $(pkg-config --cflags --libs mirvane)
LD_LIBRARY_PATH=$(pkg-config --variable=libdir mirvane) "$scratch/pkg-config-consumer"

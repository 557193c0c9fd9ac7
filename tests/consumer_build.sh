#!/usr/bin/env bash
# Builds the consumers of CONSUMER_DIR against the installed tree PREFIX alone, in WORK_DIR, and
# runs them: the C host and the C++ core's program through find_package(Mirvane), and the C
# host again through pkg-config.
#   consumer_build.sh PREFIX CONSUMER_DIR WORK_DIR
set -euo pipefail
prefix=$1
consumer_dir=$2
work_dir=$3

cmake -S "$consumer_dir" -B "$work_dir/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work_dir/cmake-build" >/dev/null
"$work_dir/cmake-build/consumer"
"$work_dir/cmake-build/codec_consumer"

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name mirvane.pc)")
# shellcheck disable=SC2046
cc -o "$work_dir/pkg-config-consumer" "$consumer_dir/main.c" $(pkg-config --cflags --libs mirvane)
LD_LIBRARY_PATH=$(pkg-config --variable=libdir mirvane) "$work_dir/pkg-config-consumer"

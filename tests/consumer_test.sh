#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a scratch prefix and moves the installed tree elsewhere
# (neither the CMake package nor the pkg-config file may depend on where it was put), then
# builds and runs the consumers of CONSUMER_DIR against it.
set -euo pipefail
build_dir=$1
consumer_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
mv "$scratch/prefix" "$scratch/moved"
bash "$(dirname "$0")/consumer_build.sh" "$scratch/moved" "$consumer_dir" "$scratch"

# Sourced by the build script and the runner of the emulated 32-bit machine: where the machine
# is kept and how it boots. A machine is kept under a key made from the files that shape it,
# so every checkout whose recipe is the same shares one, and a changed recipe builds anew.

machine_recipe_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
machine_cache=${MIRVANE_MACHINE_CACHE:-/var/cache/mirvane/win32-machine}

# The recipe: this file, the build script and what the guest runs. The runner is left out, so
# that changing how programs are handed over does not rebuild the machine.
machine_key() {
  (cd "$machine_recipe_dir" && sha256sum machine.sh build guest/*) | sha256sum | cut -c1-16
}

machine_dir() { echo "$machine_cache/$(machine_key)"; }

# boot_machine DIR EXCHANGE MODE QEMU-ARGS...: boots the machine kept in DIR with the host's
# root file system shared read-only and EXCHANGE shared writable; MODE (setup or serve) tells
# the guest what to do. Setup writes to the root disk; serving opens it as a snapshot, so each
# boot starts from the same state and leaves nothing behind. The CPU lacks SMAP: with it,
# qemu's emulation of the iret that ends Wine's signal handlers makes the guest kernel oops.
# No network device: nothing run there needs one.
boot_machine() {
  local dir=$1 exchange=$2 mode=$3 snapshot=on
  shift 3
  [ "$mode" != setup ] || snapshot=off
  qemu-system-i386 -machine pc -cpu max,-smap -m 1024 -smp 1 \
    -nodefaults -no-user-config -display none -no-reboot \
    -kernel "$dir/vmlinuz" -initrd "$dir/initrd" \
    -append "console=ttyS0 quiet panic=-1 mitigations=off random.trust_cpu=on mirvane.mode=$mode" \
    -drive file="$dir/root.img",format=raw,if=virtio,snapshot=$snapshot \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$exchange",mount_tag=exchange,security_model=none \
    "$@"
}

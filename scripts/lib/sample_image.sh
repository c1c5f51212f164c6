# Sourced by the scripts and Wine tests that make images for a download.
# write_image FILE SIZE [SOURCE]: SIZE bytes (at least 10) from SOURCE
# (default /dev/urandom), opening like firmware flashed at 0x08004000: the
# stack pointer 0x20005000 and the reset vector 0x08004009. The tool and the
# window refuse an image that does not look like firmware for the unit.
write_image() {
  local file="$1" size="$2" source="${3:-/dev/urandom}"
  head -c "$size" "$source" >"$file"
  printf '\x00\x50\x00\x20\x09\x40\x00\x08' | dd of="$file" bs=1 conv=notrunc status=none
}

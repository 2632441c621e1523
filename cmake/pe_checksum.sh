#!/usr/bin/env bash
# The PE image checksum: the file's 16-bit words summed with end-around
# carry, the checksum field itself counted as zero, plus the file's length.
#   pe_checksum.sh --print FILE   prints it (hexadecimal, 8 digits)
#   pe_checksum.sh --write FILE   stores it in the optional header
set -euo pipefail
mode=${1:-}; file=${2:-}
if [[ ($mode != --print && $mode != --write) || ! -f $file ]]; then
  echo "usage: pe_checksum.sh --print|--write FILE" >&2
  exit 2
fi

if [[ $(head -c 2 "$file") != MZ ]]; then echo "pe_checksum.sh: $file is not a PE image" >&2; exit 1; fi
peOffset=$(od -An -v -tu4 --endian=little -j 60 -N 4 "$file" | tr -d ' ')
# PE signature (4) + file header (20) + 64 bytes into the optional header.
checksumOffset=$((peOffset + 88))
if ((checksumOffset % 2)); then echo "pe_checksum.sh: odd header offset in $file" >&2; exit 1; fi
size=$(stat -c %s "$file")

# od pads an odd last byte with a zero high byte, as the sum wants.
sum=$(od -An -v -tu2 --endian=little -w2 "$file" | awk -v skip=$((checksumOffset / 2)) '
  { if (NR - 1 != skip && NR - 1 != skip + 1) { s += $1; s = (s % 65536) + int(s / 65536) } }
  END { printf "%d", s }')
checksum=$(((sum & 0xFFFF) + size))

if [[ $mode == --print ]]; then
  printf '%08x\n' "$checksum"
else
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((checksum & 255)) $(((checksum >> 8) & 255)) \
    $(((checksum >> 16) & 255)) $(((checksum >> 24) & 255)))" |
    dd of="$file" bs=1 seek="$checksumOffset" conv=notrunc status=none
fi

#!/usr/bin/env bash
# Fails when an object of the kernel image uses processor state that the
# kernel does not save for it: x87 or MMX anywhere, and AVX (VEX-encoded
# instructions, ymm registers) outside the vector kernels' own objects
# (*_avx2.cpp), which run only inside a saved extended-state scope. SSE
# (xmm with legacy encodings) is free in x64 kernel code.
#   check_vector_isolation.sh OBJDUMP OBJECT...
set -euo pipefail
objdump=$1; shift
status=0
# x87: f-mnemonics of the floating-point unit; MMX: the %mm registers
# (and emms).
x87='^(f[a-z0-9]*|emms)$'
for object in "$@"; do
  listing=$("$objdump" -d --no-show-raw-insn "$object")
  mnemonics=$(awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ { split($2, words, " "); print words[1] }' <<<"$listing" | sort -u)
  legacy=$(grep -E "$x87" <<<"$mnemonics" | tr '\n' ' ' || true)
  mmx=$(grep -cE '%mm[0-7]\b' <<<"$listing" || true)
  if [[ -n $legacy || $mmx -gt 0 ]]; then
    echo "check_vector_isolation: $object uses x87/MMX state: ${legacy}(mm registers: $mmx)" >&2
    status=1
  fi
  case $object in
    *_avx2.cpp.obj | *_avx2.cpp.o) continue ;;
  esac
  vex=$(grep -E '^v' <<<"$mnemonics" | tr '\n' ' ' || true)
  ymm=$(grep -cE '%ymm[0-9]+' <<<"$listing" || true)
  if [[ -n $vex || $ymm -gt 0 ]]; then
    echo "check_vector_isolation: $object uses AVX outside a vector kernel's object: ${vex}(ymm uses: $ymm)" >&2
    status=1
  fi
done
exit $status

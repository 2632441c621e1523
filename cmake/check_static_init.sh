#!/usr/bin/env bash
# Fails when an object of the kernel image needs start-up work that no one
# would do: static constructors or destructors (.ctors/.dtors/.init_array)
# or thread-local storage (.tls).
#   check_static_init.sh OBJDUMP OBJECT...
set -euo pipefail
objdump=$1; shift
status=0
for object in "$@"; do
  found=$("$objdump" -h "$object" | awk '$2 ~ /^\.(ctors|dtors|init_array|fini_array|tls)/ { print $2 }' | sort -u)
  if [[ -n $found ]]; then
    echo "check_static_init: $object has $(echo $found) (a global or thread-local that needs code at start-up)" >&2
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Reads the built program's ELF headers and fails unless it carries the hardening a wallet
# ships with. Usage: check_hardening.sh <program> <optimised: 0|1> <sanitized: 0|1>
# Control-flow protection is checked in the code itself (indirect-branch landing pads):
# Debian 12's C start-up objects carry no IBT/SHSTK property note, so the linker drops that
# note from every program, whatever our own objects were compiled with.
set -euo pipefail
program=$1
optimised=$2
sanitized=$3
failures=0
fail() { echo "hardening: $*" >&2; failures=$((failures + 1)); }

header=$(readelf -hW "$program")
segments=$(readelf -lW "$program")
dynamic=$(readelf -dW "$program")
symbols=$(readelf -sW --dyn-syms "$program")

grep -q 'Type:[[:space:]]*DYN' <<<"$header" || fail "not a position-independent executable"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no read-only relocations (RELRO)"
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "symbols not bound at start (-z now)"
if grep -q 'GNU_STACK' <<<"$segments"; then
  grep 'GNU_STACK' <<<"$segments" | grep -q 'RWE' && fail "executable stack"
else
  fail "no GNU_STACK segment (the stack would be executable)"
fi
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
landing_pads=$(objdump -d --no-show-raw-insn "$program" | grep -c 'endbr64' || true)
((landing_pads > 0)) || fail "no control-flow protection (-fcf-protection landing pads)"
if [[ "$optimised" == 1 ]]; then
  grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || fail "no fortified libc calls (_FORTIFY_SOURCE)"
fi
if ((failures)); then
  exit 1
fi
echo "hardening: $program passes"

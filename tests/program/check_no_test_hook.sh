#!/usr/bin/env bash
# check_no_test_hook.sh PROGRAM: fails when the program holds anything of the test hook: the
# variables that lead it to a test, the commands it would take from one, or the scripts it would
# run in the page for one. Only a build with ORVEX_TEST_HOOKS may carry them.
set -euo pipefail
text=$(strings -a "$1")
# The strings were read: the program does hold its page's origin.
grep -q 'orvex://localhost' <<<"$text" || { echo "no strings read from $1" >&2; exit 2; }
found=0
# ORVEX_TEST_ is the prefix of every variable a test sets (the hook's descriptor and socket among
# them): a program without the hook reads none.
for marker in ORVEX_TEST_ probe-inline-script foreign-page \
              __orvexInlineProbe clock-advance unknown-command instance-ready page-ended; do
  if grep -qF -- "$marker" <<<"$text"; then
    echo "$1 holds test hook text: $marker" >&2
    found=1
  fi
done
exit "$found"

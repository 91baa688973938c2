#!/usr/bin/env bash
# check_no_automation.sh PROGRAM: fails when the program imports WebKit's switch that lets a
# WebDriver session in. Only a build with ORVEX_TEST_AUTOMATION may call it.
set -euo pipefail
symbols=$(nm -D --undefined-only "$1")
# The symbols were read: the program does create its web context.
grep -q '\bwebkit_web_context_new_with_website_data_manager\b' <<<"$symbols" || { echo "no WebKit imports read from $1" >&2; exit 2; }
if grep -q '\bwebkit_web_context_set_automation_allowed\b' <<<"$symbols"; then
  echo "$1 can accept a WebDriver session" >&2
  exit 1
fi

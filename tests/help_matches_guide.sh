#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The guide quotes `kivo --help`, and the manual page is made from it; the
# three must not drift apart.
# Usage: help_matches_guide.sh KIVO GUIDE [MANPAGE.gz]
set -euo pipefail
expected=$("$1" --help)
quoted=$(awk '/^`kivo --help` prints this:/ {on=1; next} on && /^```$/ {if (inside) exit; inside=1; next} inside {print}' "$2")
if [ "$expected" != "$quoted" ]; then
  echo "FAIL: the guide's command line section differs from kivo --help:"
  diff <(echo "$expected") <(echo "$quoted") || true
  exit 1
fi
echo "ok: the guide quotes kivo --help as it is"
if [ $# -ge 3 ]; then
  # The page's options as roff has them, read back to plain text.
  options=$(zcat "$3" | sed -n '/^\.nf$/,/^\.fi$/p' | sed -e '1d' -e '$d' -e 's/^\\&//' -e 's/\\-/-/g' -e 's/\\e/\\/g')
  if [ "$options" != "$(tail -n +4 <<<"$expected")" ]; then
    echo "FAIL: the manual page's options differ from kivo --help:"
    diff <(tail -n +4 <<<"$expected") <(echo "$options") || true
    exit 1
  fi
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$3" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "FAIL: the manual page: $warnings"; exit 1; }
  fi
  echo "ok: the manual page's options are kivo --help's"
fi

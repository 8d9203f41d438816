#!/usr/bin/env bash
# The guide quotes `kivo --help`; the two must not drift apart.
# Usage: help_matches_guide.sh KIVO GUIDE
set -euo pipefail
expected=$("$1" --help)
quoted=$(awk '/^`kivo --help` prints this:/ {on=1; next} on && /^```$/ {if (inside) exit; inside=1; next} inside {print}' "$2")
if [ "$expected" != "$quoted" ]; then
  echo "FAIL: the guide's command line section differs from kivo --help:"
  diff <(echo "$expected") <(echo "$quoted") || true
  exit 1
fi
echo "ok: the guide quotes kivo --help as it is"

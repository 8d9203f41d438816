#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/deps.sh with the package tools stood in for: a package whose
# triggers are pending counts as installed, a lock held by another
# installation is waited for (and the wait is said), and a lock that stays
# held ends the wait with a sentence. Nothing is installed.
# Usage: deps_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
holder=""
cleanup() {
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/bin"
real_query=$(command -v dpkg-query)
cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
for a; do last=\$a; done
case "\$last" in
  pending-pkg) printf 'install ok triggers-pending' ;;
  missing-pkg) exit 1 ;;
  *) exec "$real_query" "\$@" ;;
esac
STUB
printf '#!/bin/sh\necho "apt-get $*" >>"%s/apt.log"\n' "$work" >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" KIVO_DPKG_LOCK="$work/lock-frontend"
: >"$KIVO_DPKG_LOCK"

# Installed with its triggers pending: nothing to install.
KIVO_EXTRA_PACKAGES=pending-pkg "$src/scripts/deps.sh" >"$work/out" 2>&1 || fail "pending: $(cat "$work/out")"
[ ! -e "$work/apt.log" ] || fail "a package with pending triggers was installed again: $(cat "$work/apt.log")"

# Another installation holds the lock (as dpkg does: open and locked).
hold() {
  python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX); print("held", flush=True); time.sleep(600)' \
    "$KIVO_DPKG_LOCK" >"$work/held" &
  holder=$!
  for _ in $(seq 1 100); do grep -q held "$work/held" 2>/dev/null && return 0; sleep 0.1; done
  fail "the lock holder did not start"
}

# The lock stays held past the bound: a sentence, exit 1, nothing installed.
hold
if KIVO_LOCK_WAIT=1 KIVO_EXTRA_PACKAGES=missing-pkg "$src/scripts/deps.sh" >"$work/out" 2>&1; then
  fail "went on with the lock held"
fi
grep -q 'still held after 1 s' "$work/out" || fail "no sentence for a lock held too long: $(cat "$work/out")"
[ ! -e "$work/apt.log" ] || fail "installed with the lock held"

# The lock is given back while it waits: it goes on and installs.
KIVO_EXTRA_PACKAGES=missing-pkg "$src/scripts/deps.sh" >"$work/out" 2>&1 &
deps=$!
for _ in $(seq 1 100); do grep -q 'waiting up to' "$work/out" && break; sleep 0.1; done
grep -q 'waiting up to 600 s' "$work/out" || fail "the wait is not said: $(cat "$work/out")"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=""
wait "$deps" || fail "did not go on after the lock was given back: $(cat "$work/out")"
grep -q 'install -y -q --no-install-recommends missing-pkg' "$work/apt.log" || fail "not installed: $(cat "$work/apt.log")"
echo "ok: deps.sh waits for the package lock and takes pending packages as installed"

# SPDX-License-Identifier: GPL-3.0-or-later
# A private virtual display, to be sourced: start_xvfb WORKDIR [SIZE] sets
# DISPLAY and XVFB_PID, or fails when the server does not come up. Xvfb picks a
# free display itself (-displayfd) and says which once it is ready.
start_xvfb() {
  local work=$1 size=${2:-1280x800x24}
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$work/xvfb.display" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    if [ -s "$work/xvfb.display" ]; then
      DISPLAY=:$(tr -d '\n' <"$work/xvfb.display")
      export DISPLAY
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  return 1
}

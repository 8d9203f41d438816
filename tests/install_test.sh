#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a staging folder (DESTDIR), runs the installed
# program, builds the Debian package and checks what it holds and needs.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/kivo usr/share/applications/kivo.desktop usr/share/icons/hicolor/128x128/apps/kivo.png \
  usr/lib/systemd/user/kivo-record.service usr/share/man/man1/kivo.1.gz usr/share/doc/kivo/guide.md \
  usr/share/doc/kivo/main-temperature.png usr/share/doc/kivo/copyright; do
  [ -e "$work/stage/$f" ] || fail "the install lacks $f"
done
# Valid without even a hint (one main category, so it shows once in the menu).
hints=$(desktop-file-validate "$work/stage/usr/share/applications/kivo.desktop") || fail "the menu entry is not valid"
[ -z "$hints" ] || fail "the menu entry: $hints"
grep -q '^Categories=Science;Electronics;$' "$work/stage/usr/share/applications/kivo.desktop" ||
  fail "the menu entry's categories"

# What software centres read: valid, and with the screenshots once the build
# knows where they are served.
metainfo=$(ls "$work"/stage/usr/share/metainfo/*.metainfo.xml) || fail "the install lacks the AppStream metainfo"
out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
! grep -q '^[EW]:' <<<"$out" || fail "appstreamcli validate: $out"
id=$(basename "$metainfo" .metainfo.xml)
version=$(sed -n 's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1/p' "$metainfo")
date=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo")
mkdir -p "$work/web"
cmake -DKIVO_OUT_DIR="$work/web" -DKIVO_APPSTREAM_ID="$id" -DPROJECT_VERSION="$version" -DKIVO_RELEASE_DATE="$date" \
  -DKIVO_HOMEPAGE=https://kivo.example.org/ -DKIVO_LICENSE=GPL-3.0-or-later \
  -P "$(dirname "$0")/../data/metainfo.cmake" || fail "the metainfo with a homepage"
out=$(appstreamcli validate --pedantic --no-net "$work/web/$id.metainfo.xml" 2>&1) || fail "appstreamcli validate: $out"
! grep -q '^[EW]:' <<<"$out" || fail "appstreamcli validate, with a homepage: $out"
grep -q '<image>https://kivo.example.org/docs/main-temperature.png</image>' "$work/web/$id.metainfo.xml" ||
  fail "the metainfo with a homepage has no screenshot"

sox -R -n -r 44100 -c 1 -b 8 -e unsigned-integer "$work/sq.wav" synth 2 square 1000 0 0 30
(cd "$work" && "$work/stage/usr/bin/kivo" --analyse sq.wav --blocks 10 >"$work/out.csv") ||
  fail "the installed kivo did not analyse a sound file"
[ "$(wc -l <"$work/out.csv")" = 11 ] || fail "the installed kivo printed $(wc -l <"$work/out.csv") lines"
# A settings file's numbers are read in the locale.
calibrated() {
  mkdir -p "$work/cal" && printf '26\r\n3332\r\n0\r\n2360\r\n64\r\n0\r\nEOF\r\n' >"$work/cal/Kivo.txt"
  (cd "$work/cal" && "$1" --analyse ../sq.wav --blocks 3 2>&1 >/dev/null) || true
}
calibrated "$work/stage/usr/bin/kivo" | grep -q '^kivo: the calibration of ' ||
  fail "the installed kivo did not read a settings file: $(calibrated "$work/stage/usr/bin/kivo")"
# Every mode is in the one program, wherever it is copied (a server that is
# not there: the answer is quick).
modes() { PULSE_SERVER=unix:$work/no-server "$1" --list-inputs 2>&1 || true; }
mkdir -p "$work/copy" && cp "$work/stage/usr/bin/kivo" "$work/copy/kivo"
for k in "$work/stage/usr/bin/kivo" "$work/copy/kivo"; do
  modes "$k" | grep -q '^kivo: cannot list the sound inputs' || fail "$k did not run --list-inputs: $(modes "$k")"
done
calibrated "$work/copy/kivo" | grep -q '^kivo: the calibration of ' || fail "a copied kivo did not analyse"
[ "$(find "$work/stage" -name '*.so' | wc -l)" = 0 ] || fail "the install holds modules: $(find "$work/stage" -name '*.so')"
"$work/stage/usr/bin/kivo" --help >"$work/help" && grep -q -- '--analyse' "$work/help" || fail "kivo --help"
unit=$work/stage/usr/lib/systemd/user/kivo-record.service
grep -q '^ExecStart=kivo --record ${KIVO_INPUT} ' "$unit" || fail "the service does not run kivo --record"
if command -v systemd-analyze >/dev/null; then
  # Checked where the program it names is: the staged one, in its place.
  sed "s|^ExecStart=kivo |ExecStart=$work/stage/usr/bin/kivo |" "$unit" >"$work/kivo-record.service"
  out=$(systemd-analyze verify "$work/kivo-record.service" 2>&1) || fail "systemd-analyze verify: $out"
  ! grep -v -e 'Failed to .*session\|bus' <<<"$out" | grep -q 'kivo-record' || fail "systemd-analyze verify: $out"  # Sandboxed as far as a logger allows: at most 4.5 on the service manager's own scale.
  exposure=$(systemd-analyze security --offline=true "$work/kivo-record.service" 2>&1 |
    sed -n 's/.*Overall exposure level for kivo-record.service: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 4.5) }' || fail "the service's exposure is ${exposure:-unknown}"
fi
# A fault a restart cannot mend (exit code 2) is not restarted every 10 s for ever; a hung one is.
for line in '^Type=notify$' '^WatchdogSec=' '^RestartPreventExitStatus=2$' '^StartLimitBurst='; do
  grep -q "$line" "$unit" || fail "the service lacks $line"
done
echo "ok: installed into a staging folder and ran"

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack -G DEB"
deb=$(ls "$work"/pkg/kivo_*.deb)
dpkg -I "$deb" >"$work/info"
grep -q '^ Package: kivo$' "$work/info" || fail "package name"
grep -q "^ Version: $version\$" "$work/info" || fail "the metainfo's release $version is not the package's"
grep -E '^ Depends:.*libqt6widgets6.*' "$work/info" >/dev/null || fail "no Qt dependency declared: $(cat "$work/info")"
grep -E '^ Depends:.*libsndfile1' "$work/info" >/dev/null || fail "no libsndfile dependency declared"
dpkg-deb -c "$deb" >"$work/contents"
grep -q './usr/bin/kivo$' "$work/contents" || fail "the package lacks usr/bin/kivo"
grep -q './usr/share/applications/kivo.desktop$' "$work/contents" || fail "the package lacks the menu entry"
grep -q './usr/share/man/man1/kivo.1.gz$' "$work/contents" || fail "the package lacks the manual page"
# Every picture the guide shows is installed beside it.
for picture in $(grep -o '([a-z-]*\.png)' "$work/stage/usr/share/doc/kivo/guide.md" | tr -d '()' | sort -u); do
  [ -e "$work/stage/usr/share/doc/kivo/$picture" ] || fail "the guide's picture $picture is not installed"
done
grep -q './usr/lib/systemd/user/kivo-record.service$' "$work/contents" || fail "the package lacks the service"
dpkg-deb -x "$deb" "$work/root"
(cd "$work" && "$work/root/usr/bin/kivo" --analyse sq.wav --blocks 3 >/dev/null) || fail "the packaged kivo does not run"
modes "$work/root/usr/bin/kivo" | grep -q '^kivo: cannot list the sound inputs' ||
  fail "the packaged kivo did not run --list-inputs: $(modes "$work/root/usr/bin/kivo")"
calibrated "$work/root/usr/bin/kivo" | grep -q '^kivo: the calibration of ' ||
  fail "the packaged kivo did not read a settings file: $(calibrated "$work/root/usr/bin/kivo")"
# Debian's own checks: no error and no warning. The maintainer's address is a
# build setting; its placeholder, which lintian rightly calls bogus, is the
# only thing let through, and only while it is the placeholder.
# The symbols in a package of their own where the build has them (not in Release).
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
ddeb=
case "$build_type" in
Debug | RelWithDebInfo) ddeb=$(ls "$work"/pkg/kivo-dbgsym_*.ddeb) || fail "no package of debugging symbols" ;;
*) ! ls "$work"/pkg/kivo-dbgsym_*.ddeb >/dev/null 2>&1 || fail "a package of debugging symbols from a build without them" ;;
esac
file -L "$work/root/usr/bin/kivo" | grep -q ', stripped' || fail "the packaged kivo is not stripped"
suppress=()
if grep -q '^ Maintainer: .*@localhost>$' "$work/info"; then
  suppress=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog)
fi
out=$(lintian --pedantic --tag-display-limit 0 "${suppress[@]}" "$deb" ${ddeb:+"$ddeb"} 2>&1 | grep -v 'root privileges') || true
! grep -q '^[EW]:' <<<"$out" || fail "lintian: $out"
echo "ok: $(basename "$deb"): $(grep '^ Depends:' "$work/info")"

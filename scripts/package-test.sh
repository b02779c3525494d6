#!/usr/bin/env bash
# Builds the Debian package, installs it into an empty root with dpkg (--instdir, its own
# database) and uses the installed program as a new user would: a demonstration station
# without a display, its station in the user's data folder, the export command, the help pages,
# the desktop entry, the AppStream data and the man page.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh)
echo "package: $deb"
root=$(mktemp -d /tmp/tavro-package-XXXXXX)
trap 'rm -rf "$root"' EXIT
inst="$root/inst"
mkdir -p "$inst" "$root/admin/info" "$root/admin/updates" "$root/home" "$root/run"
touch "$root/admin/status"
fail() { echo "package test: $*" >&2; exit 1; }

# The root has no other package: the dependencies are this machine's, and dpkg is told so.
dpkg --force-not-root --force-depends --instdir="$inst" --admindir="$root/admin" -i "$deb" \
  >"$root/dpkg.log" 2>&1 || { cat "$root/dpkg.log"; fail "dpkg -i"; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for lib in libqt6widgets6 libnetcdf libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib"
done
for f in usr/bin/tavro usr/bin/tavro-devsim usr/bin/tavro-regpeer \
         usr/share/tavro/help/index.html usr/share/tavro/help/troubleshooting.html \
         usr/share/applications/tavro.desktop usr/share/icons/hicolor/scalable/apps/tavro.svg \
         usr/share/metainfo/org.tavro.tavro.metainfo.xml usr/share/man/man1/tavro.1.gz; do
  [ -e "$inst/$f" ] || fail "missing $f"
done
desktop-file-validate "$inst/usr/share/applications/tavro.desktop"
appstreamcli validate --no-net --pedantic "$inst/usr/share/metainfo/org.tavro.tavro.metainfo.xml" \
  || appstreamcli validate --no-net "$inst/usr/share/metainfo/org.tavro.tavro.metainfo.xml"
zcat "$inst/usr/share/man/man1/tavro.1.gz" | groff -k -man -Tutf8 -ww >/dev/null 2>"$root/man.err" || true
[ ! -s "$root/man.err" ] || { cat "$root/man.err"; fail "the man page has warnings"; }

# The installed program, as a user without TAVRO_HOME: a demonstration station, headless.
out="$root/tavro.out"
env -u TAVRO_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$root/home" XDG_RUNTIME_DIR="$root/run" \
  XDG_DATA_HOME= timeout -s TERM 25 "$inst/usr/bin/tavro" --headless --preset=demo >"$out" 2>&1 || true
grep -q "cycle finished" "$out" || { cat "$out"; fail "no analysis finished"; }
station="$root/home/.local/share/tavro"
[ -f "$station/хроматограф.ini" ] || fail "no station in $station"
[ -f "$station/события.txt" ] || fail "no journal in $station"
extra=$(find "$inst/usr/bin" -type f | grep -v -e '/tavro$' -e '/tavro-devsim$' -e '/tavro-regpeer$' || true)
[ -z "$extra" ] || fail "the program wrote into its installed folder: $extra"
env -u TAVRO_HOME HOME="$root/home" "$inst/usr/bin/tavro" export --help | grep -q "tavro export chromatogram" \
  || fail "tavro export --help"
{ "$inst/usr/bin/tavro-devsim" --help 2>&1 || true; } | grep -q -e "--type" || fail "tavro-devsim --help"
echo "package test: passed ($(grep -c 'cycle finished' "$out") analyses by the installed program)"

#!/usr/bin/env bash
# Packs the Debian package from a finished build folder with cpack (which installs and packs, it
# does not compile) and checks it the way Debian's tools see it: the file list, the control
# fields with the dependencies dpkg-shlibdeps found, the desktop entry, the AppStream metadata,
# the manual page, that every place naming the version agrees with the package, and lintian.
# Usage: check-package.sh BUILD_DIR VERSION CPACK
# Exit status 77 (skipped) where dpkg-deb is missing, i.e. not on Debian.
set -euo pipefail
build=$1
version=$2
cpack=$3

command -v dpkg-deb >/dev/null || { echo "check-package: no dpkg-deb, not a Debian system"; exit 77; }
for tool in dpkg-shlibdeps appstreamcli desktop-file-validate lintian man; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

failures=0
fail() {
  echo "check-package: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-check-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "check-package: cpack failed" >&2
  exit 1
fi
deb=$work/out/orvanta_${version}_amd64.deb
[ -f "$deb" ] || { ls "$work/out" >&2; echo "check-package: no $(basename "$deb")" >&2; exit 1; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvanta ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
[ -n "$depends" ] || fail "Depends is empty"
# What the program, the add-in and the plug-in library link (found by dpkg-shlibdeps), and what
# the program loads without linking it.
for package in libqt6widgets6 libqt6gui6 libqt6core6 libqt6dbus6 libqt6network6 libmpg123-0 \
  libsndfile1 'libopenmpt0' 'libcurl4' 'libsoundtouch[0-9]' libsamplerate0 'librtaudio[0-9]' \
  libpulse0 'libavformat[0-9]+' 'libavcodec[0-9]+' 'libavutil[0-9]+' 'libswresample[0-9]+' \
  'libstdc\+\+6' libc6 qt6-translations-l10n libqt6sql6-sqlite; do
  grep -Eq "(^|, )$package( \(|,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
grep -Eq -- '-dev( |,|$)' <<<"$depends" && fail "Depends names a development package: $depends"

# The files: exactly these, nothing of the build or the tests.
expected=(
  ./usr/bin/orvanta
  ./usr/lib/orvanta/AddIns/bassffmpeg.so
  ./usr/lib/orvanta/Plugins/dsp_orvanta.so
  ./usr/lib/orvanta/orvanta-plugin-host
  ./usr/lib/orvanta/orvanta-plugin-host.exe
  ./usr/lib/orvanta/orvanta-probe
  ./usr/share/applications/org.orvanta.Orvanta.desktop
  ./usr/share/doc/orvanta/changelog.gz
  ./usr/share/doc/orvanta/copyright
  ./usr/share/icons/hicolor/scalable/apps/orvanta.svg
  ./usr/share/man/man1/orvanta.1.gz
  ./usr/share/metainfo/org.orvanta.Orvanta.metainfo.xml
  ./usr/share/orvanta/translations/orvanta_en.qm
)
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/files"
if ! diff <(printf '%s\n' "${expected[@]}") "$work/files" >"$work/files.diff"; then
  fail "the files differ from the expected ones (< expected, > packed):"
  cat "$work/files.diff" >&2
fi

root=$work/root
dpkg-deb -x "$deb" "$root"

# The program answers from the package's own copy, with the package's version.
answer=$("$root/usr/bin/orvanta" --version 2>&1) || fail "orvanta --version failed: $answer"
[ "$answer" = "orvanta $version" ] || fail "orvanta --version says '$answer'"

# Menu entry and AppStream metadata, both named by the program's id, which the metadata holds.
desktop-file-validate "$root/usr/share/applications/org.orvanta.Orvanta.desktop" || fail "desktop-file-validate"
metainfo=$root/usr/share/metainfo/org.orvanta.Orvanta.metainfo.xml
appstreamcli validate --no-net "$metainfo" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
grep -q '<id>org.orvanta.Orvanta</id>' "$metainfo" || fail "the metadata's id is not org.orvanta.Orvanta"
grep -q '<launchable type="desktop-id">org.orvanta.Orvanta.desktop</launchable>' "$metainfo" ||
  fail "the metadata does not launch org.orvanta.Orvanta.desktop"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metadata's newest release is '$release', not $version"

# The changelog's newest entry is this version.
entry=$(zcat "$root/usr/share/doc/orvanta/changelog.gz" | head -n 1)
[[ "$entry" == "orvanta ($version) "* ]] || fail "the changelog starts with '$entry'"

# The manual page renders without a warning.
if ! man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/orvanta.1.gz" 2>&1 >/dev/null) ||
  [ -n "$man_warnings" ]; then
  fail "the manual page: $man_warnings"
fi

# Lintian: no error; its warnings are printed for the record.
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian reports errors:"
  cat "$work/lintian.log" >&2
else
  sed 's/^/lintian: /' "$work/lintian.log"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures failure(s)" >&2
  exit 1
fi
echo "check-package: $(basename "$deb") is in order"

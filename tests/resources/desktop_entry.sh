#!/bin/sh
# The desktop entry as desktops and their tools read it, installed in a scratch data folder with a
# stand-in player on the PATH: xdg-open without a desktop environment (which types files with
# `file`, and RIFF MIDI as audio/mid) hands it a .rmi file; GLib lists it only while its TryExec
# program is found; its Japanese comment and single-window hint are there.
set -eu
entry=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data/applications" "$scratch/bin" "$scratch/none" "$scratch/config"
cp "$entry" "$scratch/data/applications/pokotamu-lite.desktop"
update-desktop-database "$scratch/data/applications"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/opened"\n' "$scratch" >"$scratch/bin/pokotamu-lite"
chmod +x "$scratch/bin/pokotamu-lite"
printf 'RIFF\032\000\000\000RMIDdata\016\000\000\000MThd\000\000\000\006\000\000\000\001\000\140' >"$scratch/song.rmi"

session() {
  path=$1
  shift
  env -i PATH="$path" HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS="$scratch/none" \
    XDG_CONFIG_HOME="$scratch/config" XDG_CONFIG_DIRS="$scratch/none" DISPLAY=:0 "$@"
}

fail() {
  echo "desktop entry: $*" >&2
  exit 1
}

session "$scratch/bin:/usr/bin:/bin" xdg-open "$scratch/song.rmi" || fail "xdg-open found no program for a .rmi file"
[ "$(cat "$scratch/opened")" = "$scratch/song.rmi" ] || fail "xdg-open did not hand the file over"

session "$scratch/bin:/usr/bin:/bin" gio mime audio/x-rmid | grep -q 'pokotamu-lite\.desktop' ||
  fail "not offered for RIFF MIDI while the program is installed"
if session "/usr/bin:/bin" gio mime audio/x-rmid | grep -q 'pokotamu-lite\.desktop'; then
  fail "offered although the program (TryExec) is not installed"
fi

grep -qx 'Comment\[ja\]=..*' "$entry" || fail "no Japanese comment"
grep -qx 'X-GNOME-SingleWindow=true' "$entry" || fail "no single-window hint"
echo "desktop entry: as desktops read it"

#!/bin/sh
# RIFF-wrapped MIDI without its .rmi name is still typed as such once the definition is
# installed, as GLib-based file managers read the database; a RIFF WAVE stays a WAVE.
set -eu
definition=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/mime/packages"
cp "$definition" "$data/mime/packages/pokotamu-lite.xml"
update-mime-database "$data/mime"
printf 'RIFF\032\000\000\000RMIDdata\016\000\000\000MThd' >"$data/song"
printf 'RIFF\044\000\000\000WAVEfmt ' >"$data/sound"
type_of() {
  XDG_DATA_HOME="$data" XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$1" |
    sed -n 's/.*standard::content-type: //p'
}
song=$(type_of "$data/song")
sound=$(type_of "$data/sound")
echo "song: $song, sound: $sound"
[ "$song" = audio/x-rmid ] && [ "$sound" != audio/x-rmid ]

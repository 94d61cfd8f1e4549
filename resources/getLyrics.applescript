#!/bin/sh
# Writes the lyrics of the track that plays in the player which loaded the Quorvane plug-in into
# a file, as UTF-8, or the text "missing value" when the track has none.
#
#   sh getLyrics.applescript OUTPUT_FILE PLAYER_PROCESS_ID
#
# The player is found among the MPRIS media players on the session bus by the process id that
# owns its name (several players may be on the bus); the lyrics are the "xesam:asText" entry of
# its track metadata. It asks with gdbus, or with dbus-send where gdbus is missing. The name
# ".applescript" is the one the plug-in has always looked for; this is a POSIX sh script.
#
# Exit status 0 when the file was written (lyrics or "missing value"); 1, with a reason on the
# standard error, when the player could not be asked.

set -u

output=${1:-}
player_pid=${2:-}
if [ -z "$output" ] || [ -z "$player_pid" ]; then
    echo "usage: getLyrics.applescript OUTPUT_FILE PLAYER_PROCESS_ID" >&2
    exit 1
fi
case $player_pid in
    *[!0-9]*) echo "not a process id: $player_pid" >&2; exit 1 ;;
esac

# Seconds (gdbus) and milliseconds (dbus-send) one question to the bus may take.
bus_timeout=3
mpris_prefix=org.mpris.MediaPlayer2.
mpris_path=/org/mpris/MediaPlayer2

# Byte-wise text handling: the lyrics pass through as UTF-8 bytes, escapes become UTF-8 bytes.
LC_ALL=C
export LC_ALL

# --- gdbus ------------------------------------------------------------------------------------

gdbus_call() {
    dest=$1 path=$2 method=$3
    shift 3
    gdbus call --session --timeout "$bus_timeout" --dest "$dest" --object-path "$path" --method "$method" "$@"
}

# Reads gdbus's text form of a value on standard input and decodes its quoted strings (escapes
# and \uXXXX included). With mode=names it prints every string on a line of its own; with
# mode=lyrics it prints only the value of the dictionary entry "xesam:asText", exactly as it is.
# A key is a string followed by ": <", so the same text inside another value is not taken.
decode_gvariant_strings='
function hexvalue(text,    i, c, v) {
    v = 0
    for (i = 1; i <= length(text); i++) {
        c = index("0123456789abcdef", tolower(substr(text, i, 1)))
        if (c == 0) return -1
        v = v * 16 + c - 1
    }
    return v
}
function utf8(code) {
    if (code < 128) return sprintf("%c", code)
    if (code < 2048) return sprintf("%c%c", 192 + int(code / 64), 128 + code % 64)
    if (code < 65536) return sprintf("%c%c%c", 224 + int(code / 4096), 128 + int(code / 64) % 64, 128 + code % 64)
    return sprintf("%c%c%c%c", 240 + int(code / 262144), 128 + int(code / 4096) % 64, 128 + int(code / 64) % 64, 128 + code % 64)
}
{ text = text (NR > 1 ? "\n" : "") $0 }
# Appends the character (or the escape beginning) at i to the pieces of the string being read;
# answers where reading goes on.
function takeEscape(i,    e, width, code) {
    e = substr(text, i + 1, 1)
    if (e == "n") { pieces[++count] = "\n"; return i + 2 }
    if (e == "t") { pieces[++count] = "\t"; return i + 2 }
    if (e == "r") { pieces[++count] = "\r"; return i + 2 }
    if (e == "a") { pieces[++count] = sprintf("%c", 7); return i + 2 }
    if (e == "b") { pieces[++count] = sprintf("%c", 8); return i + 2 }
    if (e == "f") { pieces[++count] = sprintf("%c", 12); return i + 2 }
    if (e == "v") { pieces[++count] = sprintf("%c", 11); return i + 2 }
    if (e == "u" || e == "U") {
        width = e == "u" ? 4 : 8
        code = hexvalue(substr(text, i + 2, width))
        if (code >= 0) { pieces[++count] = utf8(code); return i + 2 + width }
    }
    pieces[++count] = e
    return i + 2
}
# Reads the quoted string whose opening quote is at i into pieces[1..count]; answers the
# position after its closing quote. Plain stretches are taken whole, a window at a time, so
# that long lyrics take time in proportion to their length.
function readString(i,    quote, window, at, c) {
    quote = substr(text, i, 1)
    count = 0
    i++
    while (i <= n) {
        window = substr(text, i, 512)
        at = match(window, special)
        if (at == 0) { pieces[++count] = window; i += length(window); continue }
        if (at > 1) pieces[++count] = substr(window, 1, at - 1)
        i += at - 1
        c = substr(text, i, 1)
        if (c == quote) return i + 1
        if (c == "\\") i = takeEscape(i)
        else { pieces[++count] = c; i++ }
    }
    return i
}
function joined(    k, value) {
    value = ""
    for (k = 1; k <= count; k++) value = value pieces[k]
    return value
}
END {
    special = "[\\\\\047\"]"
    n = length(text); i = 1; wanted = 0
    while (i <= n) {
        c = substr(text, i, 1)
        if (c != "\047" && c != "\"") { i++; continue }
        i = readString(i)
        if (mode == "lyrics") {
            if (wanted) {
                for (k = 1; k <= count; k++) printf "%s", pieces[k]
                exit 0
            }
            # A dictionary key is followed by ": <" and then its value; a key has no escapes.
            wanted = count <= 1 && joined() == "xesam:asText" && substr(text, i, 3) == ": <"
        } else {
            print joined()
        }
    }
}
'

gdbus_mpris_names() {
    gdbus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames |
        awk -v mode=names "$decode_gvariant_strings" | grep "^$mpris_prefix"
}

gdbus_pid_of() {
    gdbus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "$1" |
        sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}

gdbus_lyrics_of() {
    gdbus_call "$1" "$mpris_path" org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Metadata |
        awk -v mode=lyrics "$decode_gvariant_strings"
}

# --- dbus-send --------------------------------------------------------------------------------

dbus_send() {
    dbus-send --session --print-reply --reply-timeout="${bus_timeout}000" "$@"
}

dbus_send_mpris_names() {
    dbus_send --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames |
        sed -n "s/^ *string \"\\($mpris_prefix[^\"]*\\)\"\$/\\1/p"
}

dbus_send_pid_of() {
    dbus_send --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
        "string:$1" | sed -n 's/^ *uint32 \([0-9]*\)$/\1/p'
}

# dbus-send prints strings raw: the entry's value runs from the quote after "string" to the
# quote that ends a line followed by the entry's closing ")".
dbus_send_lyrics_of() {
    dbus_send --dest="$1" "$mpris_path" org.freedesktop.DBus.Properties.Get \
        string:org.mpris.MediaPlayer2.Player string:Metadata |
        awk '
            state == 0 && $0 ~ /^ *string "xesam:asText"$/ { state = 1; next }
            state == 1 {
                if ($0 !~ /^ *variant +string "/) exit 0
                sub(/^ *variant +string "/, ""); value = $0; state = 2; next
            }
            state == 2 {
                if ($0 ~ /^ *\)$/ && value ~ /"$/) { printf "%s", substr(value, 1, length(value) - 1); exit 0 }
                value = value "\n" $0
            }'
}

# --- the player that loaded the plug-in ---------------------------------------------------------

if command -v gdbus >/dev/null 2>&1; then
    tool=gdbus
elif command -v dbus-send >/dev/null 2>&1; then
    tool=dbus_send
else
    echo "neither gdbus nor dbus-send is installed: cannot ask the player for lyrics" >&2
    exit 1
fi

names=$(${tool}_mpris_names) || names=
player=
for name in $names; do
    if [ "$(${tool}_pid_of "$name")" = "$player_pid" ]; then
        player=$name
        break
    fi
done
if [ -z "$player" ]; then
    echo "no MPRIS player of process $player_pid on the session bus" >&2
    exit 1
fi

lyrics=$(${tool}_lyrics_of "$player"; printf x) || lyrics=x
lyrics=${lyrics%x}
if [ -z "$lyrics" ]; then
    printf 'missing value' >"$output" || exit 1
else
    printf '%s' "$lyrics" >"$output" || exit 1
fi
exit 0

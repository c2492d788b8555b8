#!/usr/bin/env bash
# What the demo must refuse before it starts the engine: arguments it cannot take (a usage line,
# status 2, nothing made), an output folder it cannot make, and a data folder it did not make
# (status 1, the folder named and left whole); and a LAN server or player whose address and port
# another program holds, which stops the demo before its game loop (status 1).
# Usage: bash refusaltest.sh <demo program> <scratch folder>
set -u
# shellcheck source=SCRIPTDIR/privatelan.sh
source "$(dirname "$0")/privatelan.sh"
demo=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out" || exit 1
failed=0

# check STATUS TEXT ARGUMENT...: the demo exits with STATUS and prints TEXT on either stream, and
# not $unexpected when that is set.
check() {
    local status=$1 text=$2 unexpected=${unexpected:-}
    shift 2
    local output result
    output=$("$demo" "$@" 2>&1)
    result=$?
    if [[ $result != "$status" || $output != *"$text"* || (-n $unexpected && $output == *"$unexpected"*) ]]; then
        printf 'demo' && printf ' [%s]' "$@" && printf ': status %s, expected %s with "%s"%s\n' \
            "$result" "$status" "$text" "${unexpected:+ and without \"$unexpected\"}"
        printf '%s\n' "$output" | tail -n 5
        failed=1
    fi
}

# Arguments: each case is refused whole, before anything is made.
run="$out/run"
check 2 "usage: demo" --out "$run" --frames abc
check 2 "usage: demo" --out "$run" --frames -5
check 2 "usage: demo" --out "$run" --frames 1e3
check 2 "usage: demo" --out "$run" --frames ""
check 2 "usage: demo" --out "$run" --frames 1000001
check 2 "usage: demo" --out "$run" --frames
check 2 "usage: demo" --out "$run" --frame 5
check 2 "usage: demo" --out "$run" --diagnostic
check 2 "usage: demo" --out "$run" ""
check 2 "usage: demo" --out ""
check 2 "usage: demo" --out "$run" --screenshot
check 0 "usage: demo" --out "$run" --help
check 2 "--server and --client exclude each other" --out "$run" --server --client
check 2 "--server and --client exclude each other" --out "$run" --client --frames 5 --server
if [[ -e $run ]]; then
    echo "refused arguments made $run"
    failed=1
fi

# An output folder under a regular file, or in a file system that makes none, cannot be made.
touch "$out/file"
check 1 "demo: cannot create $out/file/sub: " --out "$out/file/sub"
check 1 "demo: cannot create /proc/demo-out: " --out /proc/demo-out

# A data folder the demo did not make, and a file named like it, are left as they are.
mkdir -p "$out/game/data/levels"
echo "the user's level" >"$out/game/data/levels/boss.lvl"
check 1 "$out/game/data" --out "$out/game" --frames 1
mkdir -p "$out/notes"
echo "the user's notes" >"$out/notes/data"
check 1 "$out/notes/data" --out "$out/notes" --frames 1
if [[ $(cat "$out/game/data/levels/boss.lvl" 2>&1) != "the user's level" ||
    $(cat "$out/notes/data" 2>&1) != "the user's notes" ]]; then
    echo "the demo changed data it did not make"
    failed=1
fi

# The last --out is the one used: the first could not be made, the last holds foreign data.
check 1 "$out/game/data" --out "$out/file/sub" --out "$out/game" --frames 1

# A LAN server or player whose address and port another program holds, bound with address reuse as
# the engine's own managers bind theirs: the demo names it and stops before its game loop.
# held ADDRESS PORT STATUS TEXT ARGUMENT...: check, while a socket holds the address and port.
held() {
    local address=$1 port=$2
    shift 2
    local line
    coproc holder {
        exec python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
print("held", flush=True)
sys.stdin.read()
' "$address" "$port"
    }
    if read -r -t 60 line <&"${holder[0]}" && [[ $line == held ]]; then
        unexpected="frames in" check "$@"
    else
        echo "could not hold $address port $port"
        failed=1
    fi
    # shellcheck disable=SC2154 # coproc sets holder_PID
    kill "$holder_PID"
    wait "$holder_PID" 2>/dev/null
}
held 127.1.0.1 42805 1 "demo: server: 127.1.0.1 port 42805 is served already" --out "$out/server" --frames 1 --server
held 127.2.0.1 42804 1 "demo: client: 127.2.0.1 port 42804 is in use already" --out "$out/client" --frames 1 --client

exit $failed

#!/usr/bin/env bash
# The package's shadertool as a game team meets it writing its first shader description: a fault
# is reported at the description's own line, whether or not the description names its sections,
# and `shadertool statements` lists what a description may say.
#   shadertool.sh <prefix> <work folder>
set -uo pipefail
tool=$1/bin/shadertool
work=$2
rm -rf "$work"
mkdir -p "$work"
faults=0

# description text | the line its fault is on
cases=(
    $'x\n|1'
    $'// a comment\n\nstyle normal\npass\nbind nothing value v\n|5'
    $'section DirectX11\nstyle normal\nwhatever\n|3'
)
for entry in "${cases[@]}"; do
    printf '%s' "${entry%|*}" >"$work/description.txt"
    expected="line ${entry##*|}:"
    if "$tool" build "$work/out.ssh" "$work/description.txt" 2>"$work/error.txt"; then
        echo "shadertool built a faulty description:"; cat "$work/description.txt"
        faults=$((faults + 1))
    elif ! grep -q "$expected" "$work/error.txt"; then
        echo "shadertool should name $expected but said: $(cat "$work/error.txt")"
        faults=$((faults + 1))
    fi
done

"$tool" statements >"$work/statements.txt" || { echo "shadertool statements failed"; faults=$((faults + 1)); }
for word in section parameter value constant style pass bind float4x4 srcblend depthwrite; do
    grep -qw -- "$word" "$work/statements.txt" || { echo "shadertool statements does not name $word"; faults=$((faults + 1)); }
done
exit $((faults > 0))

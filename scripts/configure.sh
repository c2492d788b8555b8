# shellcheck shell=bash
# Sourced by the scripts that configure a build folder.
#
# configure <folder> <build type> [cmake options...] configures the source root into <folder>
# and stops the script if the folder did not end with the build type asked for. CMake deletes a
# folder's cache and configures again without the other options when it sees a compiler change
# in an existing folder, and says nothing that fails the command: what follows would silently
# build something else (an unoptimised "Release", say).
configure() {
    local folder=$1 type=$2
    shift 2
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" || return 1
    local got
    got=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$folder/CMakeCache.txt")
    if [ "$got" != "$type" ]; then
        echo "configure: $folder was configured as build type '$got', not '$type' (probably" \
             "configured earlier with other compilers); remove $folder and run again" >&2
        return 1
    fi
}

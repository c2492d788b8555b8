# Writes the demo's data stamp: one digest of the contents of every source that writes the
# demo's data, so any change to a writer makes the demo build its data again.
# Usage: cmake -DOUTPUT=<header> -DSOURCES=<list> -P datastamp.cmake
set(digests "")
list(SORT SOURCES)
foreach(source IN LISTS SOURCES)
    file(SHA256 "${source}" digest)
    string(APPEND digests "${digest}\n")
endforeach()
string(SHA256 stamp "${digests}")
string(SUBSTRING "${stamp}" 0 16 stamp)
set(text "// Made by demo/datastamp.cmake from the sources of the demo's data writers.\n#pragma once\ninline constexpr const char* kDemoDataStamp = \"${stamp}\";\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()

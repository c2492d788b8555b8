# Runs the demo over a data folder an older demo left behind: the stamp of other writers
# and an archive whose bytes are not an archive. The demo must build its data again, and save its
# screenshot.
# Usage: cmake -DDEMO=<demo program> -DOUT=<scratch folder> -P staledatatest.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/data/database")
file(WRITE "${OUT}/data/datastamp.txt" "0123456789abcdef\n")
file(WRITE "${OUT}/data/demo.arc" "not an archive")
file(WRITE "${OUT}/data/database/database.arz" "not a database")
# The screenshot's extension is read in any letter case.
execute_process(COMMAND "${DEMO}" --out "${OUT}" --frames 1 --screenshot "${OUT}/shot.JPG" OUTPUT_VARIABLE output
                ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the demo failed (${result}):\n${output}${errors}")
endif()
foreach(expected "read demo/text/greeting.txt (29 bytes): Hello from the demo archive."
                 "read readme.txt")
    string(FIND "${output}" "${expected}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the demo did not print \"${expected}\":\n${output}${errors}")
    endif()
endforeach()
string(FIND "${output}" " -1 records in the database" found)
if(NOT found EQUAL -1)
    message(FATAL_ERROR "the demo kept the stale database:\n${output}${errors}")
endif()
file(READ "${OUT}/shot.JPG" magic LIMIT 3 HEX)
if(NOT magic STREQUAL "ffd8ff")
    message(FATAL_ERROR "the screenshot shot.JPG is not a JPEG file (it begins ${magic})")
endif()
file(READ "${OUT}/data/datastamp.txt" stamp)
if(stamp STREQUAL "0123456789abcdef\n")
    message(FATAL_ERROR "the demo did not stamp the data it built")
endif()
file(REMOVE_RECURSE "${OUT}")

# Configures, builds and runs the consumer project against the package in PREFIX alone.
include(${CMAKE_CURRENT_LIST_DIR}/workdir.cmake)

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
# The build tree is not on any search path the consumer can see: modules come from the prefix.
file(REMOVE_RECURSE ${WORK_DIR}/build/CMakeFiles)

# The package finds what its headers include: on a machine without the navigation library's
# headers (hidden here), finding the package fails and names them, where a game would otherwise
# stop at its first compile of a navigation header.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/without-recast -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${PREFIX}
                        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_IGNORE_PATH=/usr/include
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(FIND "${output}" "recastnavigation/DetourNavMesh.h" named)
if(result EQUAL 0 OR named EQUAL -1)
    message(FATAL_ERROR "without the navigation headers the package was found (or failed without naming them):\n${output}")
endif()

# start(<expected status> <text expected on stdout> <texts expected on stderr>... COMMAND <command>...)
function(start status expected_output)
    cmake_parse_arguments(PARSE_ARGV 2 START "" "" "COMMAND")
    execute_process(COMMAND ${START_COMMAND} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result
                    OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    set(wrong "")
    if(NOT result STREQUAL status)
        set(wrong "exited ${result}, expected ${status}")
    endif()
    string(FIND "${output}" "${expected_output}" found)
    if(found EQUAL -1)
        set(wrong "${wrong}; no \"${expected_output}\" on stdout")
    endif()
    foreach(text ${START_UNPARSED_ARGUMENTS})
        string(FIND "${errors}" "${text}" found)
        if(found EQUAL -1)
            set(wrong "${wrong}; no \"${text}\" on stderr")
        endif()
    endforeach()
    if(wrong)
        message(FATAL_ERROR "${START_COMMAND}: ${wrong}\nstdout:\n${output}\nstderr:\n${errors}")
    endif()
endfunction()

start(0 "game: ran 100 frames" COMMAND ${CMAKE_COMMAND} -E env --unset=ENGINE_MODULE_PATH ${WORK_DIR}/build/game)
# A start-up that cannot make a graphics device ends the process, and says why on stderr, after
# what the game wrote before.
start(255 "game: starting the engine"
      "GAME::gEngine does not hold this engine" "Fatal Error: No graphics device could be started."
      COMMAND ${CMAKE_COMMAND} -E env --unset=ENGINE_MODULE_PATH ${WORK_DIR}/build/game --without-gengine)
start(255 "game: starting the engine"
      "Couldn't load module 'headless': " "Fatal Error: No graphics device could be started."
      COMMAND ${CMAKE_COMMAND} -E env ENGINE_MODULE_PATH=${WORK_DIR}/no-modules ${WORK_DIR}/build/game)

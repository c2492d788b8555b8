# Installs the engine from BUILD_DIR into a fresh PREFIX: the package the install tests build
# against, as a game team gets it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX}\n${output}")
endif()
# A game makes its data with these.
foreach(tool arztool arctool shadertool)
    if(NOT EXISTS ${PREFIX}/bin/${tool})
        message(FATAL_ERROR "the package has no ${PREFIX}/bin/${tool}")
    endif()
endforeach()

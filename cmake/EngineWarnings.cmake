# Our own code builds clean under g++ with every warning an error. Clang builds (the fuzz targets
# and the sanitizers) only warn: clang's warnings are another set, and g++ already holds the line.
function(engine_warnings target)
    if(ENGINE_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wall -Wextra)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    endif()
    # g++ 12 at -O2 and above sees overlapping copies inside std::string where there are none
    # (its bugs 105329 and 105651, as in "r" + std::to_string(i) + ".bin"); later releases do not.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    # A unity build includes each source into a batch file, so g++ takes a fixture of a test
    # file's anonymous namespace for one declared in a header, and warns for every test on it.
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# Our own code builds clean with every warning an error (the clang fuzz build only warns).
function(engine_warnings target)
    if(ENGINE_FUZZ)
        target_compile_options(${target} PRIVATE -Wall -Wextra)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    endif()
endfunction()

# One bounded libFuzzer run: new inputs go to CORPUS/work, the seeds stay in CORPUS/seeds.
if(NOT EXISTS ${TARGET})
    message(FATAL_ERROR "fuzz target ${TARGET} was not built")
endif()
file(MAKE_DIRECTORY ${CORPUS}/work ${CORPUS}/crashes)
# SEEDS_ONLY: each seed is run once and nothing is mutated.
if(SEEDS_ONLY)
    execute_process(COMMAND ${TARGET} -runs=0 -rss_limit_mb=2048 -timeout=10
                            -artifact_prefix=${CORPUS}/crashes/ ${CORPUS}/seeds
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "fuzz target ${TARGET} failed over its seeds (${result}); inputs in ${CORPUS}/crashes")
    endif()
    return()
endif()
execute_process(
    COMMAND ${TARGET} -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
            -artifact_prefix=${CORPUS}/crashes/ ${CORPUS}/work ${CORPUS}/seeds
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "fuzz target ${TARGET} failed (${result}); inputs in ${CORPUS}/crashes")
endif()

# Every installed header of the package in PREFIX is enough for what it declares: each compiles
# alone with a use of every enumeration it declares, no public template it declares has its
# definition elsewhere, and a program that includes only script/luaglue.h links a bound function.
include(${CMAKE_CURRENT_LIST_DIR}/workdir.cmake)

run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/headeruses.py ${PREFIX}/include/Engine ${WORK_DIR}/uses)
# No build type: what is checked is what compiles, and debug information would only cost time.
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/headers -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE= -DUSES_DIR=${WORK_DIR}/uses
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j ${JOBS})

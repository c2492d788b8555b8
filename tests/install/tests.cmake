# The installed package serves a game program built outside this tree. One fresh install of this
# build is the package every test here builds against.
set(ENGINE_TEST_PACKAGE ${CMAKE_BINARY_DIR}/install_package)
add_test(NAME install.package
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${ENGINE_TEST_PACKAGE}
                 -P ${CMAKE_CURRENT_LIST_DIR}/package.cmake)
set_tests_properties(install.package PROPERTIES LABELS install FIXTURES_SETUP engine_package TIMEOUT 300)

# The README's least game program, and the package's dependencies.
add_test(NAME install.consumer
         COMMAND ${CMAKE_COMMAND} -DPREFIX=${ENGINE_TEST_PACKAGE} -DWORK_DIR=${CMAKE_BINARY_DIR}/install_consumer
                 -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}/consumer -DGENERATOR=${CMAKE_GENERATOR}
                 -DCXX_COMPILER=${CMAKE_CXX_COMPILER} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
                 -P ${CMAKE_CURRENT_LIST_DIR}/consumer.cmake)
set_tests_properties(install.consumer PROPERTIES LABELS install FIXTURES_REQUIRED engine_package TIMEOUT 600)

# Every installed header alone. What it compiles does not depend on a sanitizer, so it has a label
# of its own, which CI runs once.
add_test(NAME install.headers
         COMMAND ${CMAKE_COMMAND} -DPREFIX=${ENGINE_TEST_PACKAGE} -DWORK_DIR=${CMAKE_BINARY_DIR}/install_headers
                 -DPYTHON=${Python3_EXECUTABLE} -DGENERATOR=${CMAKE_GENERATOR} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                 -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -DJOBS=4 -P ${CMAKE_CURRENT_LIST_DIR}/headers.cmake)
set_tests_properties(install.headers PROPERTIES LABELS headers FIXTURES_REQUIRED engine_package PROCESSORS 4
                     TIMEOUT 900)

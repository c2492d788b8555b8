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

# The example game, its data made by the package's tools, as a LAN server and client. Its network
# is one of its own where the machine allows one.
add_test(NAME install.example
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/example.sh ${ENGINE_TEST_PACKAGE} ${CMAKE_BINARY_DIR}/install_example
                 ${CMAKE_SOURCE_DIR}/examples/game ${CMAKE_GENERATOR} ${CMAKE_CXX_COMPILER} ${CMAKE_BUILD_TYPE})
set_tests_properties(install.example PROPERTIES LABELS install FIXTURES_REQUIRED engine_package TIMEOUT 900)

# The package's shader tool, as a game writing its first shader description meets it.
add_test(NAME install.shadertool
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/shadertool.sh ${ENGINE_TEST_PACKAGE} ${CMAKE_BINARY_DIR}/install_shadertool)
set_tests_properties(install.shadertool PROPERTIES LABELS install FIXTURES_REQUIRED engine_package TIMEOUT 60)

# Every installed header alone. What it compiles does not depend on a sanitizer, so it has a label
# of its own, which CI runs once.
add_test(NAME install.headers
         COMMAND ${CMAKE_COMMAND} -DPREFIX=${ENGINE_TEST_PACKAGE} -DWORK_DIR=${CMAKE_BINARY_DIR}/install_headers
                 -DPYTHON=${Python3_EXECUTABLE} -DGENERATOR=${CMAKE_GENERATOR} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                 -DJOBS=4 -P ${CMAKE_CURRENT_LIST_DIR}/headers.cmake)
set_tests_properties(install.headers PROPERTIES LABELS headers FIXTURES_REQUIRED engine_package PROCESSORS 4
                     TIMEOUT 900)

# The README's section on a game program is the example's own code.
add_test(NAME layout.readme_game_program
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/readmesnippets.py ${CMAKE_SOURCE_DIR}/README.md
                 ${CMAKE_SOURCE_DIR}/examples/game)
set_tests_properties(layout.readme_game_program PROPERTIES LABELS layout)

# `cmake --install` gives a game program the library, its public headers (keeping their
# folders, under include/Engine), the run-time modules, the data tools and a CMake package:
#   find_package(Engine CONFIG REQUIRED)
#   target_link_libraries(game PRIVATE Engine::Engine)
# The package carries what its headers need to compile: C++20, the include folder and the
# navigation library's headers. The tools are its imported programs Engine::arztool (record
# databases), Engine::arctool (archives) and Engine::shadertool (shader files), for a game's
# build to make its data with.
include(CMakePackageConfigHelpers)

install(TARGETS Engine EXPORT EngineTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(ENGINE_DATA_TOOLS arztool arctool shadertool)
set_target_properties(${ENGINE_DATA_TOOLS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${ENGINE_DATA_TOOLS} EXPORT EngineTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# What `cmake --install` installs, built alone.
add_custom_target(engine_package)
add_dependencies(engine_package Engine engine_modules ${ENGINE_DATA_TOOLS})
# The physics library's own classes extended inside the engine stay out of the public set: their
# headers include the physics library's, which a game neither needs nor has on its include path.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Engine
        FILES_MATCHING PATTERN "*.h"
        PATTERN "physics/bulletconvert.h" EXCLUDE
        PATTERN "physics/physicscollisiondispatcher.h" EXCLUDE
        PATTERN "physics/physicsdebugdrawer.h" EXCLUDE
        PATTERN "physics/physicsheightfieldshape.h" EXCLUDE)

set(ENGINE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Engine)
install(EXPORT EngineTargets NAMESPACE Engine:: DESTINATION ${ENGINE_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/EngineConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/EngineConfig.cmake
                              INSTALL_DESTINATION ${ENGINE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/EngineConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/EngineConfig.cmake ${CMAKE_BINARY_DIR}/EngineConfigVersion.cmake
        DESTINATION ${ENGINE_CMAKE_DIR})

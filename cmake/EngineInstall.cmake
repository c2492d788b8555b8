# `cmake --install` gives a game program the library, its public headers (keeping their
# folders, under include/Engine), the run-time modules and a CMake package:
#   find_package(Engine CONFIG REQUIRED)
#   target_link_libraries(game PRIVATE Engine::Engine)
include(CMakePackageConfigHelpers)

install(TARGETS Engine EXPORT EngineTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Engine
        FILES_MATCHING PATTERN "*.h")

set(ENGINE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Engine)
install(EXPORT EngineTargets NAMESPACE Engine:: DESTINATION ${ENGINE_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/EngineConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/EngineConfig.cmake
                              INSTALL_DESTINATION ${ENGINE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/EngineConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/EngineConfig.cmake ${CMAKE_BINARY_DIR}/EngineConfigVersion.cmake
        DESTINATION ${ENGINE_CMAKE_DIR})

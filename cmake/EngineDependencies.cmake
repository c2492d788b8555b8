# The Debian packages of scripts/install-deps.sh, found the way each one allows.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(MINIUPNPC REQUIRED IMPORTED_TARGET miniupnpc)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis vorbisfile vorbisenc)
pkg_check_modules(THEORA REQUIRED IMPORTED_TARGET theoradec theoraenc)
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(LUA52 REQUIRED IMPORTED_TARGET lua5.2)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# Test oracles and benchmark peers of the network's signing and key agreement; never linked
# into the library.
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)

# recastnavigation ships neither pkg-config nor CMake files.
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
foreach(lib Recast Detour DetourTileCache DetourCrowd)
    find_library(${lib}_LIBRARY ${lib} REQUIRED)
    add_library(recast::${lib} UNKNOWN IMPORTED)
    set_target_properties(recast::${lib} PROPERTIES IMPORTED_LOCATION ${${lib}_LIBRARY}
                          INTERFACE_INCLUDE_DIRECTORIES ${RECAST_INCLUDE_DIR})
endforeach()

find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(YUV_LIBRARY yuv REQUIRED)
add_library(yuv::yuv UNKNOWN IMPORTED)
set_target_properties(yuv::yuv PROPERTIES IMPORTED_LOCATION ${YUV_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${YUV_INCLUDE_DIR})

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(freeimage::freeimage UNKNOWN IMPORTED)
set_target_properties(freeimage::freeimage PROPERTIES IMPORTED_LOCATION ${FREEIMAGE_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${FREEIMAGE_INCLUDE_DIR})

# Everything the library links; subsystems add what they use here, in one place.
add_library(engine_deps INTERFACE)
target_link_libraries(engine_deps INTERFACE PkgConfig::LZ4 ZLIB::ZLIB)
target_link_libraries(engine_deps INTERFACE PkgConfig::FREETYPE)
target_link_libraries(engine_deps INTERFACE PkgConfig::BULLET)
target_link_libraries(engine_deps INTERFACE freeimage::freeimage)
# Navigation tile building and the tile cache; the crowd library only for benchmarks.
target_link_libraries(engine_deps INTERFACE recast::Recast recast::DetourTileCache recast::Detour)
# Router port mapping.
target_link_libraries(engine_deps INTERFACE PkgConfig::MINIUPNPC)
# The video playback layer.
target_link_libraries(engine_deps INTERFACE PkgConfig::OGG PkgConfig::VORBIS PkgConfig::THEORA yuv::yuv)
# The engine library links no Lua: it binds whichever Lua library the program brought into the
# process, and loads the system's by name when there is none. A program that wants a flavour of
# its own links it, kept although nothing calls it by name: engine_lua51 for the demo and the
# tests, the others so that the script tests run on every flavour.
foreach(flavour LUA51 LUA52 LUAJIT)
    string(TOLOWER ${flavour} lower)
    add_library(engine_${lower} INTERFACE)
    target_link_libraries(engine_${lower} INTERFACE "-Wl,--push-state,--no-as-needed" PkgConfig::${flavour}
                          "-Wl,--pop-state")
endforeach()

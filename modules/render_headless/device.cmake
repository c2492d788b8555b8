# The headless device class, linked in-process by the device modules, the tests (as the
# recording device) and the fuzz targets of the image reader it uses (the fuzz build makes no
# modules).
if(NOT TARGET render_headless_device)
    add_library(render_headless_device STATIC ${CMAKE_CURRENT_LIST_DIR}/headlessdevice.cpp
                                              ${CMAKE_CURRENT_LIST_DIR}/headlessraster.cpp
                                              ${CMAKE_CURRENT_LIST_DIR}/ddsfile.cpp)
    target_include_directories(render_headless_device PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(render_headless_device PUBLIC Engine)
    engine_warnings(render_headless_device)
endif()

# The Wayland backend: its sources, and the protocol code wayland-scanner makes at build time
# from the system's protocol descriptions.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-cursor xkbcommon)
# Frames drawn by the program where the compositor draws none: its header only, the library
# is loaded at run time when a window needs it.
pkg_check_modules(LIBDECOR REQUIRED libdecor-0)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_PROTOCOLS_DIR OR NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-protocols and wayland-scanner are needed (scripts/setup.sh)")
endif()

set(_protocol_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${_protocol_dir})
set(_protocol_sources)
foreach(_xml
    stable/xdg-shell/xdg-shell.xml
    stable/viewporter/viewporter.xml
    staging/fractional-scale/fractional-scale-v1.xml
    staging/xdg-activation/xdg-activation-v1.xml
    unstable/xdg-decoration/xdg-decoration-unstable-v1.xml)
  get_filename_component(_name ${_xml} NAME_WE)
  set(_path ${WAYLAND_PROTOCOLS_DIR}/${_xml})
  add_custom_command(
    OUTPUT ${_protocol_dir}/${_name}-client-protocol.h ${_protocol_dir}/${_name}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${_path} ${_protocol_dir}/${_name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${_path} ${_protocol_dir}/${_name}-protocol.c
    DEPENDS ${_path}
    VERBATIM)
  list(APPEND _protocol_sources ${_protocol_dir}/${_name}-client-protocol.h
    ${_protocol_dir}/${_name}-protocol.c)
endforeach()

file(GLOB _wayland_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wayland/*.cpp)
target_sources(vimb_display PRIVATE ${_wayland_sources} ${_protocol_sources})
target_include_directories(vimb_display PRIVATE ${_protocol_dir}
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland ${LIBDECOR_INCLUDE_DIRS})
target_link_libraries(vimb_display PRIVATE ${CMAKE_DL_LIBS})
target_link_libraries(vimb_display PRIVATE PkgConfig::WAYLAND)

# The installed layout (GNUInstallDirs): programs in bin/; the plug-ins, the streaming library, the decoder
# stand-ins and the shared libraries they all link in a private library folder of the program, which the
# module loader finds from the program's own location; the desktop entry and icon in share/. The build tree
# keeps everything in one folder instead (see the top-level CMakeLists.txt).

# Programs: the main program, the helpers it starts, and the tools a user or the package runs.
set(ORN_INSTALLED_PROGRAMS Ornvis ornvis-msgbox ornvis-vcam ornvis-regsvr)
# The renaming tool the settings window starts, and the launcher service.
list(APPEND ORN_INSTALLED_PROGRAMS Tagshift OrnvisService)
# Loadable files that register themselves (the package's registration step names them).
set(ORN_REGISTERED_PLUGINS Feedgate Screenline Framecatch Insetmix Stillcast OrnVideo OrnAudio OrnSplitter)
# Loadable files loaded by name only, and the shared libraries the programs and plug-ins link.
set(ORN_PRIVATE_LIBRARIES Broadcast ornplatform ornvcam)
# The installer's library.
list(APPEND ORN_PRIVATE_LIBRARIES Support)

file(RELATIVE_PATH ORN_PRIVATE_FROM_PROGRAM /${CMAKE_INSTALL_BINDIR} /${ORN_INSTALL_PRIVATE_LIBDIR})

foreach(target ${ORN_INSTALLED_PROGRAMS})
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${ORN_PRIVATE_FROM_PROGRAM}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(target ${ORN_REGISTERED_PLUGINS} ${ORN_PRIVATE_LIBRARIES})
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${ORN_INSTALL_PRIVATE_LIBDIR})
  endif()
endforeach()
# The camera source's placeholder picture lives beside its plug-in.
if(TARGET Feedgate)
  install(FILES ${PROJECT_SOURCE_DIR}/filters/feedgate/Filter.png DESTINATION ${ORN_INSTALL_PRIVATE_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/ornvis/res/ornvis.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/ornvis/res/ornvis.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The package: installs under /usr, registers the plug-ins after install and unregisters them before removal.
set(ORN_INSTALL_ROOT /usr)
# The maintainer scripts loop over the names with the shell: blanks between them, not CMake's semicolons.
string(JOIN " " ORN_REGISTERED_PLUGIN_NAMES ${ORN_REGISTERED_PLUGINS})
configure_file(${PROJECT_SOURCE_DIR}/packaging/registration.sh.in ${CMAKE_BINARY_DIR}/packaging/registration.sh @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/registration.sh DESTINATION ${ORN_INSTALL_PRIVATE_LIBDIR})

# The launcher's systemd user unit, for every user; each user enables it (see the README).
if(TARGET OrnvisService)
  set(ORN_SERVICE_PROGRAM ${ORN_INSTALL_ROOT}/${CMAKE_INSTALL_BINDIR}/OrnvisService)
  configure_file(${ORN_SERVICE_UNIT_TEMPLATE} ${CMAKE_BINARY_DIR}/packaging/ornvis.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/ornvis.service DESTINATION lib/systemd/user)
endif()

# The camera bridge's systemd user unit (`ornvis-vcam serve`), for every user; each user enables it.
set(ORN_VCAM_PROGRAM ${ORN_INSTALL_ROOT}/${CMAKE_INSTALL_BINDIR}/ornvis-vcam)
configure_file(${PROJECT_SOURCE_DIR}/packaging/ornvis-vcam.service.in ${CMAKE_BINARY_DIR}/packaging/ornvis-vcam.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/ornvis-vcam.service DESTINATION lib/systemd/user)

include(cmake/OrnPackageDocs.cmake)

set(CPACK_PACKAGE_NAME ornvis)
set(CPACK_PACKAGE_VENDOR "Ornvis")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORN_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Virtual-webcam studio")
set(CPACK_PACKAGE_DESCRIPTION
    "Ornvis takes a picture source (a webcam, a video file, the desktop or a\n"
    "still image), can inset a second source into it, and offers the result to\n"
    "other programs as a virtual camera (a PipeWire camera, or a v4l2loopback\n"
    "device where one is loaded). It can also record the result into a file or\n"
    "broadcast it over RTMP.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "${ORN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ORN_INSTALL_ROOT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Installed programs and plug-ins carry no symbols: the package is for users, not for debugging.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Loaded by name at run time, so no link records it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "librtmp1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/postinst ${PROJECT_SOURCE_DIR}/packaging/deb/prerm
    ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# What scripts/run builds: the programs and everything they load or start, no tests, no benchmarks. The
# plug-ins to register are listed for it beside the build.
add_custom_target(ornvis-program)
foreach(target ${ORN_INSTALLED_PROGRAMS} ${ORN_REGISTERED_PLUGINS} ${ORN_PRIVATE_LIBRARIES})
  if(TARGET ${target})
    add_dependencies(ornvis-program ${target})
  endif()
endforeach()
set(ORN_PLUGIN_LIST "")
foreach(target ${ORN_REGISTERED_PLUGINS})
  if(TARGET ${target})
    string(APPEND ORN_PLUGIN_LIST "${target}.so\n")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/registered-plugins.txt "${ORN_PLUGIN_LIST}")
# The same list in the install, beside the plug-ins: `ornvis-regsvr --installed` registers what it names.
install(FILES ${CMAKE_BINARY_DIR}/registered-plugins.txt DESTINATION ${ORN_INSTALL_PRIVATE_LIBDIR})

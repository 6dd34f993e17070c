# What an install carries besides the programs: the licence the About window opens, the copyright file and
# changelog Debian asks of every package, and a manual page for each program on the path.

# The licence: beside the programs of the build tree; in an install, in the private library folder with
# the program's other own files. A system install (prefix /usr, as the package installs) points it at the
# system's copy of the same text instead of shipping a second one.
set(ORN_LICENSE_TEXT ${PROJECT_SOURCE_DIR}/LICENSE)
configure_file(${ORN_LICENSE_TEXT} ${CMAKE_BINARY_DIR}/bin/License.txt COPYONLY)
install(CODE "
  set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORN_INSTALL_PRIVATE_LIBDIR}\")
  file(MAKE_DIRECTORY \"\${folder}\")
  file(REMOVE \"\${folder}/License.txt\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND EXISTS /usr/share/common-licenses/GPL-2)
    message(STATUS \"Installing: \${folder}/License.txt -> the system's GPL-2\")
    file(RELATIVE_PATH target /usr/${ORN_INSTALL_PRIVATE_LIBDIR} /usr/share/common-licenses/GPL-2)
    file(CREATE_LINK \"\${target}\" \"\${folder}/License.txt\" SYMBOLIC)
  else()
    message(STATUS \"Installing: \${folder}/License.txt\")
    file(COPY_FILE \"${ORN_LICENSE_TEXT}\" \"\${folder}/License.txt\")
  endif()")

# The package's maintainer: the one who builds it says who that is (Debian's own tools read DEBFULLNAME and
# DEBEMAIL); without them, the authors of the source as its history names them.
set(ORN_DEB_RELEASE 1)
if(NOT ORN_PACKAGE_MAINTAINER)
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 "--format=%an <%ae>"
                    OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT maintainer)
    message(WARNING "No package maintainer: set ORN_PACKAGE_MAINTAINER (or DEBFULLNAME and DEBEMAIL) to build a package")
  endif()
  set(ORN_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING "The Debian package's maintainer, \"Name <address>\"")
endif()

set(ORN_DOC_DIR ${CMAKE_BINARY_DIR}/packaging/doc)
set(ORN_DEB_VERSION ${PROJECT_VERSION}-${ORN_DEB_RELEASE})
# The entry's date: the source's last change (RFC 2822, as the changelog writes it), else now.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%cD
                OUTPUT_VARIABLE ORN_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT ORN_CHANGELOG_DATE)
  string(TIMESTAMP ORN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in ${ORN_DOC_DIR}/changelog.Debian @ONLY)
set(ORN_DOC_OUTPUTS ${ORN_DOC_DIR}/changelog.Debian.gz)
set(ORN_DOC_INPUTS ${ORN_DOC_DIR}/changelog.Debian)
set(ORN_DOC_COMMANDS COMMAND ${CMAKE_COMMAND} -DINPUT=${ORN_DOC_DIR}/changelog.Debian
                             -DOUTPUT=${ORN_DOC_DIR}/changelog.Debian.gz -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/copyright ${ORN_DOC_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ornvis)

# Manual pages, section 1, for the programs an install puts on the path.
set(ORN_VERSION ${PROJECT_VERSION})
foreach(program ${ORN_INSTALLED_PROGRAMS})
  if(TARGET ${program})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${program}.1 ${ORN_DOC_DIR}/${program}.1 @ONLY)
    list(APPEND ORN_DOC_INPUTS ${ORN_DOC_DIR}/${program}.1)
    list(APPEND ORN_DOC_OUTPUTS ${ORN_DOC_DIR}/${program}.1.gz)
    list(APPEND ORN_DOC_COMMANDS COMMAND ${CMAKE_COMMAND} -DINPUT=${ORN_DOC_DIR}/${program}.1
                                 -DOUTPUT=${ORN_DOC_DIR}/${program}.1.gz -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake)
    install(FILES ${ORN_DOC_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
add_custom_command(OUTPUT ${ORN_DOC_OUTPUTS} ${ORN_DOC_COMMANDS}
                   DEPENDS ${ORN_DOC_INPUTS} ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
                   COMMENT "Compressing the changelog and manual pages" VERBATIM)
add_custom_target(ornvis-docs ALL DEPENDS ${ORN_DOC_OUTPUTS})

# SPDX-License-Identifier: MIT
# What `cmake --install` puts in place: the libraries with their headers,
# pkg-config files and CMake package, and the programs with their manual
# pages.  Every destination is a GNUInstallDirs one, so that a distribution
# (debian/) or a user (`--prefix`) places them.  Included from the top
# CMakeLists.txt once every target exists.
include(CMakePackageConfigHelpers)

# Korvane.h includes the generated version header, in the build tree too.
target_include_directories(Korvane PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/lib/generated>)
add_library(Korvane::Korvane ALIAS Korvane)

set(KORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvane)

# libKorvane.so.1.5.0, its soname link libKorvane.so.1 and the development
# link libKorvane.so; the C++ API, libkorvane++.so, beside it.  On Windows
# the DLLs go to bin/ and their import libraries (ARCHIVE) to lib/.
install(TARGETS Korvane korvanepp EXPORT KorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/lib/include/Korvane.h
              ${PROJECT_BINARY_DIR}/lib/generated/korvane_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cpp/include/korvane/korvane.hpp
              ${PROJECT_SOURCE_DIR}/cpp/include/korvane/tds.hpp
              ${PROJECT_SOURCE_DIR}/cpp/include/korvane/operations.hpp
              ${PROJECT_SOURCE_DIR}/cpp/include/korvane/presence.hpp
              ${PROJECT_SOURCE_DIR}/cpp/include/korvane/watcher.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvane)

install(EXPORT KorvaneTargets NAMESPACE Korvane:: DESTINATION ${KORVANE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/KorvaneConfig.cmake
  INSTALL_DESTINATION ${KORVANE_CMAKE_DIR})
# Same major version, same soname: any 1.x at or above the one asked for.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/KorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/KorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/KorvaneConfigVersion.cmake
        DESTINATION ${KORVANE_CMAKE_DIR})

# The pkg-config files are written when installing, for the prefix
# installed to (cmake/KorvanePkgConfig.cmake).  Korvane.pc, the C library's
# old name, only asks for korvane.pc; a folder that ignores case (Windows)
# cannot hold both.
if(WIN32)
  set(KORVANE_PC_ALIAS OFF)
else()
  set(KORVANE_PC_ALIAS ON)
endif()
install(CODE "
  set(KORVANE_PC_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(KORVANE_PC_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
  set(KORVANE_PC_LIBDIR_REL \"${CMAKE_INSTALL_LIBDIR}\")
  set(KORVANE_PC_INCLUDEDIR_REL \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KORVANE_PC_ALIAS ${KORVANE_PC_ALIAS})
  set(PROJECT_VERSION ${PROJECT_VERSION})
  include(\"${CMAKE_CURRENT_LIST_DIR}/KorvanePkgConfig.cmake\")")

# Programs.  The command-line tool installs itself from cli/.
set(KORVANE_MAN_PAGES korvane.1)
if(TARGET korvane-sim)
  install(TARGETS korvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND KORVANE_MAN_PAGES korvane-sim.1)
endif()
if(TARGET Korvanedemomain)
  install(TARGETS Korvanedemomain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND KORVANE_MAN_PAGES Korvanedemomain.1)
endif()
# Manual pages compressed, as distributions keep them (-n: no name or time
# stamp, so that the same page gives the same bytes).
set(KORVANE_MAN_GZ)
foreach(page ${KORVANE_MAN_PAGES})
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${PROJECT_BINARY_DIR}/man/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND KORVANE_MAN_GZ ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(korvane_man_pages ALL DEPENDS ${KORVANE_MAN_GZ})
install(FILES ${KORVANE_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET korvane-sim)
  install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md ${PROJECT_SOURCE_DIR}/tools/demo-scenario.json
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/korvane-sim)
endif()

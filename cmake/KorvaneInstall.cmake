# SPDX-License-Identifier: MIT
# What `cmake --install` puts in place and what `cpack -G DEB` packs: the
# library with its headers, pkg-config file and CMake package, and the
# programs with their manual pages.  Included from the top CMakeLists.txt
# once every target exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Korvane.h includes the generated version header, in the build tree too.
target_include_directories(Korvane PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/lib/generated>)
add_library(Korvane::Korvane ALIAS Korvane)

set(KORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvane)
# Where Debian keeps the package's documentation.
set(KORVANE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvane)

# libKorvane.so.1.5.0, its soname link libKorvane.so.1 and the development
# link libKorvane.so.
install(TARGETS Korvane EXPORT KorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/lib/include/Korvane.h
              ${PROJECT_BINARY_DIR}/lib/generated/korvane_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The C++ API, libkorvane++.so beside it: Korvane::korvanepp in the same
# package, <korvane/korvane.hpp>.
install(TARGETS korvanepp EXPORT KorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cpp/include/korvane/korvane.hpp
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

# The pkg-config file names the prefix the files are installed under, which
# is known only at install time (`--prefix`, or /usr inside the package).
install(CODE "
  set(KORVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/lib/Korvane.pc.in\"
                 \"${PROJECT_BINARY_DIR}/lib/Korvane.pc\" @ONLY)
  configure_file(\"${PROJECT_SOURCE_DIR}/cpp/korvane++.pc.in\"
                 \"${PROJECT_BINARY_DIR}/cpp/korvane++.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/lib/Korvane.pc ${PROJECT_BINARY_DIR}/cpp/korvane++.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Programs.  The command-line tool installs itself from cli/.
install(TARGETS korvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(KORVANE_MAN_PAGES korvane-sim.1 korvane.1)
if(TARGET Korvanedemomain)
  install(TARGETS Korvanedemomain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND KORVANE_MAN_PAGES Korvanedemomain.1)
endif()
# Manual pages compressed, as Debian keeps them (-n: no name or time stamp,
# so that the same page gives the same bytes).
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
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KORVANE_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md ${PROJECT_SOURCE_DIR}/tools/demo-scenario.json
        DESTINATION ${KORVANE_DOC_DIR}/korvane-sim)

include(${CMAKE_CURRENT_LIST_DIR}/KorvanePackage.cmake)

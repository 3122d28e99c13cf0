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
# link libKorvane.so; the C++ API, libkorvane++.so, beside it.
install(TARGETS Korvane korvanepp EXPORT KorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/lib/include/Korvane.h
              ${PROJECT_BINARY_DIR}/lib/generated/korvane_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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

# The pkg-config files find the prefix from where they lie (${pcfiledir}),
# so an installed tree still works when it is moved or unpacked elsewhere;
# only a folder given as an absolute path is written as it is.
set(KORVANE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${KORVANE_PC_DIR})
  set(KORVANE_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH KORVANE_PC_UP /prefix/${KORVANE_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" KORVANE_PC_UP ${KORVANE_PC_UP})
  set(KORVANE_PC_PREFIX "\${pcfiledir}/${KORVANE_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(KORVANE_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(KORVANE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/lib/Korvane.pc.in ${PROJECT_BINARY_DIR}/lib/Korvane.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cpp/korvane++.pc.in ${PROJECT_BINARY_DIR}/cpp/korvane++.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lib/Korvane.pc ${PROJECT_BINARY_DIR}/cpp/korvane++.pc
        DESTINATION ${KORVANE_PC_DIR})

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

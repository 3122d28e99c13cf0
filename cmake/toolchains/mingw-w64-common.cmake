# SPDX-License-Identifier: MIT
# What the two mingw-w64 toolchain files share; KORVANE_MINGW_TRIPLET names
# the target.
set(CMAKE_SYSTEM_NAME Windows)
if(KORVANE_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(CMAKE_C_COMPILER ${KORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TRIPLET}-windres)

# The target's libraries live in /usr/<triplet>.  The header-only packages
# (CLI11, nlohmann-json) come from /usr, but through a folder of links to
# them alone: their CMake packages name /usr/include, whose C library
# headers are Linux's and must not come first.
set(_korvane_headers ${CMAKE_BINARY_DIR}/_header_only)
foreach(_korvane_pair "CLI11;CLI" "nlohmann_json;nlohmann")
  list(GET _korvane_pair 0 _korvane_package)
  list(GET _korvane_pair 1 _korvane_folder)
  if(EXISTS /usr/share/cmake/${_korvane_package} AND NOT EXISTS ${_korvane_headers}/include/${_korvane_folder})
    file(MAKE_DIRECTORY ${_korvane_headers}/include ${_korvane_headers}/share/cmake)
    file(CREATE_LINK /usr/include/${_korvane_folder} ${_korvane_headers}/include/${_korvane_folder} SYMBOLIC)
    file(CREATE_LINK /usr/share/cmake/${_korvane_package}
         ${_korvane_headers}/share/cmake/${_korvane_package} SYMBOLIC)
  endif()
  set(${_korvane_package}_DIR ${_korvane_headers}/share/cmake/${_korvane_package})
endforeach()
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLET} ${_korvane_headers})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for the target only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${KORVANE_MINGW_TRIPLET}/lib/pkgconfig)

# The C and C++ run-time libraries go into every program and DLL, so that
# they need nothing beside them but Korvane.dll and korvane++.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# ctest and gtest_discover_tests run every test program through Wine.
# Debian's wine64 package keeps its loader in /usr/lib/wine; the 32-bit one
# (wine32, i386) is reached through the wine package's /usr/bin/wine.
if(KORVANE_MINGW_TRIPLET MATCHES "^x86_64")
  find_program(KORVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
else()
  find_program(KORVANE_WINE NAMES wine PATHS /usr/lib/wine)
endif()
if(KORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_WINE})
endif()

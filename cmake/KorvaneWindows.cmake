# SPDX-License-Identifier: MIT
# Windows names: korvane++.dll beside Korvane.dll, with no "lib" prefix
# either, and its import library korvane++.lib.  Included from the top
# CMakeLists.txt once every target exists.
set_target_properties(korvanepp PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")

# A VERSIONINFO resource in each DLL and program (the product, the version,
# the file's description), and korvane.exe's manifest.
function(korvane_version_info target description type)
  set(KORVANE_RC_DESCRIPTION "${description}")
  set(KORVANE_RC_TYPE ${type})
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(KORVANE_RC_NAME ${name})
  if(type STREQUAL "VFT_APP")
    set(KORVANE_RC_FILE ${name}.exe)
  else()
    set(KORVANE_RC_FILE ${name}.dll)
  endif()
  set(KORVANE_RC_MANIFEST "")
  if(ARGC GREATER 3)
    configure_file(${ARGV3} ${PROJECT_BINARY_DIR}/rc/${KORVANE_RC_FILE}.manifest @ONLY)
    # 1: the process's manifest; 24: RT_MANIFEST.
    set(KORVANE_RC_MANIFEST "1 24 \"${PROJECT_BINARY_DIR}/rc/${KORVANE_RC_FILE}.manifest\"")
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/korvane.rc.in
                 ${PROJECT_BINARY_DIR}/rc/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/rc/${target}.rc)
endfunction()
korvane_version_info(Korvane "Korvane reader protocol library" VFT_DLL)
korvane_version_info(korvanepp "Korvane C++ API" VFT_DLL)
korvane_version_info(korvane "Korvane command-line tool" VFT_APP
                     ${PROJECT_SOURCE_DIR}/cli/korvane.exe.manifest)

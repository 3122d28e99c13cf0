# SPDX-License-Identifier: MIT
# Run by `cmake --install`: writes the pkg-config files for the prefix being
# installed to (--prefix counts, DESTDIR does not), with a plain prefix= as a
# distribution's own files have, so that pkg-config drops the system folders
# from --cflags and --libs.  Set by the caller: KORVANE_PC_SOURCE_DIR,
# KORVANE_PC_BINARY_DIR, KORVANE_PC_LIBDIR_REL, KORVANE_PC_INCLUDEDIR_REL,
# KORVANE_PC_ALIAS, PROJECT_VERSION.
set(KORVANE_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${KORVANE_PC_${dir}_REL}")
    set(KORVANE_PC_${dir} "${KORVANE_PC_${dir}_REL}")
  else()
    set(KORVANE_PC_${dir} "\${prefix}/${KORVANE_PC_${dir}_REL}")
  endif()
endforeach()
if(IS_ABSOLUTE "${KORVANE_PC_LIBDIR_REL}")
  set(pcdir "${KORVANE_PC_LIBDIR_REL}/pkgconfig")
else()
  set(pcdir "${CMAKE_INSTALL_PREFIX}/${KORVANE_PC_LIBDIR_REL}/pkgconfig")
endif()
set(out ${KORVANE_PC_BINARY_DIR}/pkgconfig)
configure_file(${KORVANE_PC_SOURCE_DIR}/lib/korvane.pc.in ${out}/korvane.pc @ONLY)
configure_file(${KORVANE_PC_SOURCE_DIR}/cpp/korvane++.pc.in ${out}/korvane++.pc @ONLY)
set(files ${out}/korvane.pc ${out}/korvane++.pc)
if(KORVANE_PC_ALIAS)
  configure_file(${KORVANE_PC_SOURCE_DIR}/lib/Korvane-alias.pc.in ${out}/Korvane.pc @ONLY)
  # First, so that on a folder that ignores case the real korvane.pc wins.
  list(PREPEND files ${out}/Korvane.pc)
endif()
file(INSTALL DESTINATION "${pcdir}" TYPE FILE FILES ${files})

# SPDX-License-Identifier: MIT
# The optional parts.  Each KORVANE_BUILD_<PART> is AUTO, ON or OFF: AUTO
# builds the part when what it needs is found and otherwise prints one line
# saying what was left out and why; ON insists, so a missing dependency
# fails configure at once (in the part's own find_package(... REQUIRED));
# OFF leaves it out.  After this file each variable is plainly ON or OFF.

# Declares the part's cache entry; an old boolean value (ON, OFF, TRUE, 0...)
# keeps its meaning.
macro(korvane_part var what)
  set(${var} AUTO CACHE STRING "Build ${what}: AUTO (when its dependencies are found), ON or OFF")
  set_property(CACHE ${var} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${${var}}" _korvane_value)
  if(NOT _korvane_value STREQUAL AUTO)
    if(${var})
      set(${var} ON)
    else()
      set(${var} OFF)
    endif()
  endif()
endmacro()

# Settles an AUTO part: built when `found` is true, else left out with `why`.
macro(korvane_decide var what found why)
  string(TOUPPER "${${var}}" _korvane_value)
  if(_korvane_value STREQUAL AUTO)
    if(${found})
      set(${var} ON)
    else()
      set(${var} OFF)
      message(STATUS "Left out: ${what} (${why}; -D${var}=ON to insist)")
    endif()
  endif()
endmacro()

korvane_part(KORVANE_BUILD_SIM "the simulated reader, korvane-sim")
korvane_part(KORVANE_BUILD_APP "the Qt operator program")
korvane_part(KORVANE_BUILD_PYTHON "the Python module")
korvane_part(KORVANE_BUILD_BRIDGE "the MQTT bridge")
korvane_part(KORVANE_BUILD_BENCH "the benchmarks")

# The simulator serves pseudo-terminals; Windows has none.
set(_korvane_have_pty ON)
if(WIN32)
  set(_korvane_have_pty OFF)
endif()
korvane_decide(KORVANE_BUILD_SIM "korvane-sim" _korvane_have_pty "no pseudo-terminals on ${CMAKE_SYSTEM_NAME}")

if(NOT EXISTS ${PROJECT_SOURCE_DIR}/app/CMakeLists.txt)
  set(KORVANE_BUILD_APP OFF)
elseif(KORVANE_BUILD_APP STREQUAL AUTO)
  find_package(Qt6 QUIET COMPONENTS Widgets)
  korvane_decide(KORVANE_BUILD_APP "the operator program" Qt6Widgets_FOUND "Qt 6 Widgets not found")
endif()

# A cross build has no interpreter of the target to build the module for.
if(KORVANE_BUILD_PYTHON STREQUAL AUTO)
  set(_korvane_python_found OFF)
  set(_korvane_python_why "Python 3 development files or pybind11 not found")
  if(CMAKE_CROSSCOMPILING)
    set(_korvane_python_why "no Python of the target in a cross build")
  else()
    if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
      set(Python_EXECUTABLE /usr/bin/python3)
    endif()
    find_package(Python 3.9 QUIET COMPONENTS Interpreter Development.Module)
    find_package(pybind11 2.6 CONFIG QUIET)
    if(Python_FOUND AND pybind11_FOUND)
      set(_korvane_python_found ON)
    endif()
  endif()
  korvane_decide(KORVANE_BUILD_PYTHON "the Python module" _korvane_python_found "${_korvane_python_why}")
endif()

if(KORVANE_BUILD_BRIDGE STREQUAL AUTO)
  find_package(PkgConfig QUIET)
  set(_korvane_bridge_found OFF)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(_korvane_mosquitto QUIET libmosquitto)
    pkg_check_modules(_korvane_toml QUIET tomlplusplus)
    if(_korvane_mosquitto_FOUND AND _korvane_toml_FOUND)
      set(_korvane_bridge_found ON)
    endif()
  endif()
  korvane_decide(KORVANE_BUILD_BRIDGE "the MQTT bridge" _korvane_bridge_found
                 "libmosquitto or toml++ not found by pkg-config")
endif()

# The benchmarks drive simulated readers.
if(KORVANE_BUILD_BENCH STREQUAL AUTO)
  set(_korvane_bench_found OFF)
  set(_korvane_bench_why "Google Benchmark not found")
  if(NOT KORVANE_BUILD_SIM)
    set(_korvane_bench_why "they need korvane-sim")
  else()
    find_package(benchmark QUIET)
    set(_korvane_bench_found ${benchmark_FOUND})
  endif()
  korvane_decide(KORVANE_BUILD_BENCH "the benchmarks" _korvane_bench_found "${_korvane_bench_why}")
endif()

# BUILD_TESTING (CTest's option) defaults to whether GoogleTest is found;
# set on the command line, it insists as the parts do.
if(NOT DEFINED BUILD_TESTING)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(STATUS "Left out: the tests (GoogleTest not found; -DBUILD_TESTING=ON to insist)")
    set(BUILD_TESTING OFF CACHE BOOL "Build the testing tree.")
  endif()
endif()

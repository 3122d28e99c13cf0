# SPDX-License-Identifier: MIT
# Windows names: korvane++.dll beside Korvane.dll, with no "lib" prefix
# either, and its import library korvane++.lib.  Included from the top
# CMakeLists.txt once every target exists.
set_target_properties(korvanepp PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")

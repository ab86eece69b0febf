# A cross-build for Windows on Linux runs its programs under Wine: CTest runs every test, and the listing of
# a test program's tests, through scripts/wine-run.sh, in a Wine prefix of the build's own
# (<build>/wineprefix) so that nothing outside the build folder is touched.
if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_HOST_UNIX OR CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_cimport_wine_arch win64)
else()
  set(_cimport_wine_arch win32)
endif()
set(CIMPORT_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The Wine prefix the tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
    /bin/bash "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh" "${CIMPORT_WINEPREFIX}" ${_cimport_wine_arch})

# The tests are listed when CTest starts rather than after each link, so that a build needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

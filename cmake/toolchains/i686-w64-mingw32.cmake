# Cross-builds for 32-bit Windows (the Jet driver that comes with Windows is 32-bit only):
# apt-get install g++-mingw-w64-i686-posix mingw-w64-tools
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CIMPORT_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

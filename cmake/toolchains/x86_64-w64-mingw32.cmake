# Cross-builds for 64-bit Windows: apt-get install g++-mingw-w64-x86-64-posix mingw-w64-tools
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CIMPORT_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

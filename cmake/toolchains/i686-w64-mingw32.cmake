# Cross-builds for Windows (i686) with Debian's MinGW-w64 compilers (the posix thread model, for std::thread
# and std::mutex): apt-get install g++-mingw-w64-i686-posix mingw-w64-tools
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The GCC runtime (libgcc, libstdc++, winpthread) is linked in: the programs and the letter-case module need
# no MinGW DLLs beside them, on Windows or under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
# CMake would end the link line with -Bdynamic after a static library, bringing those DLLs back.
set(CMAKE_LINK_SEARCH_END_STATIC ON)

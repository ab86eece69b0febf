# What the MinGW-w64 cross-builds share; a toolchain file sets CIMPORT_MINGW_TRIPLET (x86_64-w64-mingw32,
# i686-w64-mingw32) and includes this. Debian's compilers of the posix thread model, for std::thread and
# std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${CIMPORT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CIMPORT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CIMPORT_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CIMPORT_MINGW_TRIPLET})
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

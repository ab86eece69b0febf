# The dependencies of a build for Windows: cross-built on Debian with MinGW-w64, or built on Windows itself
# (docs/windows.md). Debian ships no MinGW builds of SQLite, ICU, OpenSSL, GoogleTest or Qt, so:
# - SQLite is compiled from the amalgamation scripts/fetch-sqlite-amalgamation.sh fetches (checked against a
#   pinned SHA-256);
# - the letter-case rule uses the Unicode tables the build generates (no ICU), digests come from Windows'
#   BCrypt (no OpenSSL), ODBC from Windows' odbc32;
# - GoogleTest is compiled from Debian's source package (/usr/src/googletest);
# - the window is not cross-built (no Qt): the command line, the tools and the tests are.
# On Windows itself JSON, GoogleTest and Qt are found as installed there (find_package), and the window is built.
# On Linux the tests run under Wine (cmake/WineEmulator.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/WineEmulator.cmake)

if(CMAKE_CROSSCOMPILING)
  set(COMPLAINT_IMPORT_BUILD_GUI OFF CACHE BOOL "Build the Qt window" FORCE)
endif()

set(CIMPORT_SQLITE_AMALGAMATION "${PROJECT_SOURCE_DIR}/build/deps/sqlite-amalgamation" CACHE PATH
    "The folder holding sqlite3.c, sqlite3.h and sqlite3ext.h")
if(NOT EXISTS "${CIMPORT_SQLITE_AMALGAMATION}/sqlite3.c")
  message(FATAL_ERROR "The SQLite amalgamation is not in ${CIMPORT_SQLITE_AMALGAMATION}. Fetch it with: "
                      "bash scripts/fetch-sqlite-amalgamation.sh ${CIMPORT_SQLITE_AMALGAMATION}")
endif()
add_library(cimport_sqlite3 STATIC "${CIMPORT_SQLITE_AMALGAMATION}/sqlite3.c")
# The column metadata names the table column behind each result column (a recordset writes through it).
target_compile_definitions(cimport_sqlite3 PUBLIC SQLITE_ENABLE_COLUMN_METADATA=1 PRIVATE SQLITE_THREADSAFE=1
  SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION=1)
target_compile_options(cimport_sqlite3 PRIVATE -w)  # third-party code, compiled as it is
target_include_directories(cimport_sqlite3 PUBLIC "${CIMPORT_SQLITE_AMALGAMATION}")
add_library(SQLite3::SQLite3 ALIAS cimport_sqlite3)

find_package(ODBC QUIET)
if(NOT ODBC_FOUND)
  message(FATAL_ERROR "MinGW's odbc32 not found. Install it with: apt-get install g++-mingw-w64-x86-64-posix")
endif()

if(NOT CMAKE_HOST_UNIX)
  return()  # on Windows, Dependencies.cmake finds JSON and GoogleTest as installed there
endif()

# Debian's JSON headers are the same for every target; only their folder is taken, not /usr/include.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/include")
file(CREATE_LINK /usr/include/nlohmann "${CMAKE_BINARY_DIR}/include/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/include")

if(COMPLAINT_IMPORT_BUILD_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's source not found. Install it with: apt-get install googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -w)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
endif()

# Every dependency comes from Debian's packages; a missing one stops the configure step and names the package.

find_package(PkgConfig QUIET)

if(WIN32)
  include(cmake/WindowsDependencies.cmake)
else()
  find_path(SQLITE3_INCLUDE_DIR sqlite3.h)
  find_library(SQLITE3_LIBRARY sqlite3)
  if(NOT SQLITE3_INCLUDE_DIR OR NOT SQLITE3_LIBRARY)
    message(FATAL_ERROR "SQLite 3 development files not found. Install them with: apt-get install libsqlite3-dev")
  endif()
  add_library(SQLite3::SQLite3 UNKNOWN IMPORTED)
  set_target_properties(SQLite3::SQLite3 PROPERTIES
    IMPORTED_LOCATION "${SQLITE3_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SQLITE3_INCLUDE_DIR}")

  # ICU supplies the Unicode case tables behind every comparison of text that ignores letter case.
  if(PkgConfig_FOUND)
    pkg_check_modules(ICU QUIET IMPORTED_TARGET icu-uc)
  endif()
  if(NOT ICU_FOUND)
    message(FATAL_ERROR "ICU development files not found. Install them with: apt-get install libicu-dev pkg-config")
  endif()

  # OpenSSL's libcrypto computes the SHA-256 digests that tell whether a file changed since a run.
  find_package(OpenSSL 3 QUIET COMPONENTS Crypto)
  if(NOT OpenSSL_FOUND)
    message(FATAL_ERROR "OpenSSL development files not found. Install them with: apt-get install libssl-dev")
  endif()

  # ODBC (unixODBC's driver manager here) opens Jet files and other databases through their drivers.
  find_package(ODBC QUIET)
  if(NOT ODBC_FOUND)
    message(FATAL_ERROR "ODBC development files not found. Install them with: apt-get install unixodbc-dev")
  endif()
endif()

# The command line's JSON report (header only; a cross-build takes Debian's headers, see
# WindowsDependencies.cmake).
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json 3 QUIET)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  message(FATAL_ERROR "nlohmann JSON not found. Install it with: apt-get install nlohmann-json3-dev")
endif()

if(COMPLAINT_IMPORT_BUILD_GUI)
  find_package(Qt6 QUIET COMPONENTS Core Widgets Test)
  if(NOT Qt6_FOUND)
    message(FATAL_ERROR "Qt 6 (Core, Widgets, Test) not found. Install it with: apt-get install qt6-base-dev libgl-dev")
  endif()
endif()

if(COMPLAINT_IMPORT_BUILD_TESTS AND NOT TARGET GTest::gtest)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found. Install it with: apt-get install libgtest-dev libgmock-dev")
  endif()
endif()

#pragma once

// Internal to the ODBC backend: the handle wrapper and the diagnostics every error carries.

// The ODBC headers of Windows need its base types declared first.
#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace cimport::db::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "wide ODBC calls take UTF-16");

// An ODBC handle of one type, freed when it goes.
class Handle {
 public:
  Handle() = default;
  Handle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
  Handle(Handle&& other) noexcept : type_(other.type_), handle_(other.handle_) {
    other.handle_ = SQL_NULL_HANDLE;
  }
  Handle& operator=(Handle&& other) noexcept {
    Reset();
    type_ = other.type_;
    handle_ = other.handle_;
    other.handle_ = SQL_NULL_HANDLE;
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  void Reset() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
  }

 private:
  SQLSMALLINT type_ = SQL_HANDLE_ENV;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Every diagnostic record of `h`: "SQLSTATE 08001 (native 14): text", one after another; "no diagnostics"
// when the driver gave none.
std::string Diagnostics(const Handle& h);

// Whether one of `h`'s diagnostic records has the SQLSTATE `state`.
bool HasState(const Handle& h, std::string_view state);

// `text` as the wide calls take it, and back.
std::u16string Wide(std::string_view text);
inline SQLWCHAR* WidePtr(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }
std::string Narrow(const SQLWCHAR* text, std::size_t units);

}  // namespace cimport::db::odbc

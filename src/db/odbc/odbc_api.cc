/*
 * Opens an ODBC connection and turns what the driver manager reports into UTF-8 messages with the
 * password masked. Open builds the environment and connection handles step by step inside a
 * Handles object, and hands them to a Connection only once the driver has connected. Each handle
 * is owned from the moment it is allocated, so an early return frees what was made so far. On the
 * way out the order is disconnect, free the connection, free the environment.
 */
#include "db/odbc/odbc_api.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

#include "util/text_case.h"

namespace cimport::db::odbc {
namespace {

// The casts between SQLWCHAR and char16_t below rely on equal sizes; a driver manager with
// four-byte SQLWCHAR stops the build here.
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

std::u16string Wide(std::string_view text) { return ToUtf16(text); }
SQLWCHAR* WidePtr(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// Every diagnostic record of `h`: "SQLSTATE 08001 (native 14): text", one after another.
std::string Diagnostics(const Handle& h) {
  std::string out;
  // Records count from 1, and the call answers SQL_NO_DATA past the last one, which ends the loop.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(h.type(), h.get(), record, state, &native, text.data(),
                                  static_cast<SQLSMALLINT>(text.size()), &length);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    if (!out.empty()) out += "; ";
    // The state is five characters and a terminator. The reported length is that of the whole
    // message, which may exceed the buffer, so at most 1023 units are taken.
    out += "SQLSTATE " + FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(state), 5)) +
           " (native " + std::to_string(native) + "): " +
           FromUtf16(
               std::u16string_view(reinterpret_cast<const char16_t*>(text.data()),
                                   std::min<std::size_t>(static_cast<std::size_t>(length), text.size() - 1)));
  }
  return out.empty() ? std::string("no diagnostics") : out;
}

}  // namespace

// For example, a}b;c becomes {a}}b;c}.
std::string QuoteConnectValue(std::string_view value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

std::string WithoutSecret(std::string text, const std::string& secret) {
  // An empty secret would match at every position, and the text would grow as fast as the search
  // moves on, so the loop would not end.
  if (secret.empty()) return text;
  // The search resumes behind the three stars just written, so they are not matched again: with
  // the secret "*", "a*b" becomes "a***b" and the search goes on at index 4.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

// Members are destroyed in reverse order, so dbc is freed before env, as ODBC requires; keep env
// first.
struct Connection::Handles {
  Handle env;
  Handle dbc;
};

Connection::Connection(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

Connection::~Connection() {
  // This runs before the handles are freed, because ODBC refuses to free a handle that is still
  // connected.
  if (handles_ != nullptr && handles_->dbc.get() != SQL_NULL_HANDLE) SQLDisconnect(handles_->dbc.get());
}

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& connect, const std::string& secret) {
  auto handles = std::make_unique<Handles>();
  SQLHANDLE env = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    return Status::Engine("Cannot start the ODBC driver manager");
  handles->env = Handle(SQL_HANDLE_ENV, env);
  // The version must be set before a connection handle can be allocated from the environment.
  if (!SQL_SUCCEEDED(
          SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
    return Status::Engine("Cannot use ODBC 3: " + Diagnostics(handles->env));
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
    return Status::Engine("Cannot make an ODBC connection: " + Diagnostics(handles->env));
  handles->dbc = Handle(SQL_HANDLE_DBC, dbc);

  std::u16string wide = Wide(connect);
  SQLSMALLINT out_length = 0;
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, WidePtr(wide), static_cast<SQLSMALLINT>(wide.size()),
                                   nullptr, 0, &out_length, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // The diagnostics belong to the handle, so they are read before Reset frees it.
    std::string why = Diagnostics(handles->dbc);
    handles->dbc.Reset();  // never connected: nothing to disconnect
    return Status::Engine(WithoutSecret("Cannot connect through ODBC: " + why, secret));
  }
  return std::unique_ptr<Connection>(new Connection(std::move(handles)));
}

std::string Connection::DriverName() const {
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfoW(handles_->dbc.get(), SQL_DRIVER_NAME, name, sizeof name, &length)))
    return {};
  // The length comes back in bytes: a 12-character name gives 24, halved here to 12 units.
  return FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(name),
                                       static_cast<std::size_t>(length) / sizeof(SQLWCHAR)));
}

}  // namespace cimport::db::odbc

// A stand-in ODBC driver that refuses every connection and says why by echoing the connect string it was
// handed, as some drivers do: whole in its first diagnostic, and cut four characters into the PWD value in
// its second, as a driver that cuts its own messages short would. For tests that no password reaches a
// message. Loaded by its path (DRIVER=<path>); unixODBC asks it only for what a failed connection needs.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct EchoHandle {
  SQLSMALLINT type;
  std::vector<std::u16string> diagnostics;
};

std::u16string FromWide(const SQLWCHAR* text, SQLSMALLINT length) {
  if (text == nullptr) return {};
  std::size_t n = 0;
  if (length == SQL_NTS) {
    while (text[n] != 0) ++n;
  } else {
    n = static_cast<std::size_t>(length);
  }
  return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

void Refuse(EchoHandle* dbc, const std::u16string& connect) {
  dbc->diagnostics.clear();
  dbc->diagnostics.push_back(u"[echo] cannot connect with " + connect);
  std::u16string upper = connect;
  for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  const std::size_t pwd = upper.find(u"PWD=");
  if (pwd != std::u16string::npos)
    dbc->diagnostics.push_back(u"[echo] cut: " + connect.substr(0, std::min(connect.size(), pwd + 8)));
}

SQLRETURN Diag(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, std::u16string* text) {
  auto* h = static_cast<EchoHandle*>(handle);
  if (h == nullptr || h->type != type) return SQL_INVALID_HANDLE;
  if (record < 1 || static_cast<std::size_t>(record) > h->diagnostics.size()) return SQL_NO_DATA;
  *text = h->diagnostics[static_cast<std::size_t>(record) - 1];
  return SQL_SUCCESS;
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* out) {
  if (type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC) return SQL_ERROR;
  *out = new EchoHandle{type, {}};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT, SQLHANDLE handle) {
  delete static_cast<EchoHandle*>(handle);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT in_length, SQLWCHAR*,
                                    SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT) {
  Refuse(static_cast<EchoHandle*>(dbc), FromWide(in, in_length));
  return SQL_ERROR;
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* text, SQLSMALLINT room, SQLSMALLINT* length) {
  std::u16string message;
  const SQLRETURN rc = Diag(type, handle, record, &message);
  if (rc != SQL_SUCCESS) return rc;
  if (state != nullptr) std::memcpy(state, u"28000", 6 * sizeof(SQLWCHAR));
  if (native != nullptr) *native = 1;
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(message.size());
  if (text == nullptr || room <= 0) return SQL_SUCCESS_WITH_INFO;
  const std::size_t n = std::min<std::size_t>(message.size(), static_cast<std::size_t>(room) - 1);
  std::memcpy(text, message.data(), n * sizeof(SQLWCHAR));
  text[n] = 0;
  return n < message.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*) {
  auto* h = static_cast<EchoHandle*>(handle);
  if (h == nullptr || h->type != type) return SQL_INVALID_HANDLE;
  if (record == 0 && field == SQL_DIAG_NUMBER && value != nullptr) {
    *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(h->diagnostics.size());
    return SQL_SUCCESS;
  }
  return SQL_ERROR;
}

}  // extern "C"

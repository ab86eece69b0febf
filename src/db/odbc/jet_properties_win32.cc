#include "db/odbc/jet_properties.h"

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <string>
#include <vector>

#include "db/odbc/odbc_connection.h"
#include "util/text_case.h"

// The Jet engine's object model through COM, late bound: DBEngine.OpenDatabase, TableDefs(t).Fields(f), and
// the field's AllowZeroLength property. The ACE engine's DAO ("DAO.DBEngine.120") serves 32- and 64-bit
// programs where the Access database engine is installed; the older Jet DAO ("DAO.DBEngine.36") serves 32-bit
// programs only.
//
// The parts of this file:
//   - texts between UTF-8 and COM's wide strings (WideText, Utf8)
//   - COM's handles, each released when it goes (Dispatch, Variant, ComScope, Bstr)
//   - late-bound calls and their errors (Invoke, HresultText, TakeDispatch)
//   - a field of a table in a Jet file, opened shared (WithField)
//   - the AllowZeroLength property read and written (GetJetAllowZeroLength, SetJetAllowZeroLength)

namespace cimport::db::odbc {
namespace {

std::wstring WideText(std::string_view utf8) {
  std::u16string w = ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}
std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  std::u16string w(reinterpret_cast<const char16_t*>(text));
  return FromUtf16(w);
}

// An IDispatch pointer released when it goes.
class Dispatch {
 public:
  Dispatch() = default;
  explicit Dispatch(IDispatch* p) : p_(p) {}
  Dispatch(Dispatch&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Dispatch& operator=(Dispatch&& o) noexcept {
    if (p_ != nullptr) p_->Release();
    p_ = o.p_;
    o.p_ = nullptr;
    return *this;
  }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  ~Dispatch() {
    if (p_ != nullptr) p_->Release();
  }
  IDispatch* get() const { return p_; }
  IDispatch** out() { return &p_; }

 private:
  IDispatch* p_ = nullptr;
};

// A VARIANT cleared when it goes.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// COM initialised on this thread for the call's time.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

std::string HresultText(HRESULT hr, const EXCEPINFO* info) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string out = std::string("error ") + code;
  if (info != nullptr && info->bstrDescription != nullptr) out += ": " + Utf8(info->bstrDescription);
  return out;
}

// Calls `name` on `object` with `args` (in their natural order) as a method, a property read or a property
// write (`kind`: DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT).
Status Invoke(IDispatch* object, const wchar_t* name, WORD kind, std::vector<VARIANT> args, VARIANT* result,
              const std::string& doing) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return Status::Engine(doing + ": " + HresultText(hr, nullptr));
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // COM takes them last first
  DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                       static_cast<UINT>(reversed.size()), 0};
  DISPID named = DISPID_PROPERTYPUT;
  if (kind == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info = {};
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, &info, nullptr);
  std::string why = FAILED(hr) ? HresultText(hr, &info) : std::string();
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  if (FAILED(hr)) return Status::Engine(doing + ": " + why);
  return Status::OK();
}

VARIANT Text(BSTR b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = b;
  return v;
}
VARIANT Bool(bool b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// A BSTR freed when it goes.
struct Bstr {
  BSTR b;
  explicit Bstr(std::string_view utf8) : b(SysAllocString(WideText(utf8).c_str())) {}
  ~Bstr() { SysFreeString(b); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

Status TakeDispatch(Variant& v, Dispatch* out, const std::string& doing) {
  if (v.v.vt != VT_DISPATCH || v.v.pdispVal == nullptr)
    return Status::Engine(doing + ": no object came back");
  v.v.pdispVal->AddRef();
  *out = Dispatch(v.v.pdispVal);
  return Status::OK();
}

// Runs `use` on the field object of `table`.`field` in the Jet file `path`, opened shared.
template <typename Use>
Status WithField(const std::string& path, const std::string& password, std::string_view table,
                 std::string_view field, Use use) {
  ComScope com;
  const std::string where =
      "column " + std::string(field) + " of table " + std::string(table) + " in Jet database " + path;
  Dispatch engine;
  HRESULT hr = E_FAIL;
  for (const wchar_t* progid : {L"DAO.DBEngine.120", L"DAO.DBEngine.36"}) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progid, &clsid))) continue;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(engine.out()));
    if (SUCCEEDED(hr)) break;
  }
  if (engine.get() == nullptr) {
    return Status::NotSupported(
        "The AllowZeroLength property of " + where +
        " needs the Jet engine's object model (DAO), which is not installed for this program: " +
        HresultText(hr, nullptr));
  }
  Bstr file(path), connect(";PWD=" + password), table_name(table), field_name(field);
  Dispatch db, tabledefs, tabledef, fields, fld;
  Variant r1, r2, r3, r4, r5;
  Status s = Invoke(engine.get(), L"OpenDatabase", DISPATCH_METHOD,
                    {Text(file.b), Bool(false), Bool(false), Text(connect.b)}, &r1.v, "opening " + path);
  if (s.ok()) s = TakeDispatch(r1, &db, "opening " + path);
  if (s.ok())
    s = Invoke(db.get(), L"TableDefs", DISPATCH_PROPERTYGET, {}, &r2.v, "reading the tables of " + path);
  if (s.ok()) s = TakeDispatch(r2, &tabledefs, "reading the tables of " + path);
  if (s.ok())
    s = Invoke(tabledefs.get(), L"Item", DISPATCH_PROPERTYGET, {Text(table_name.b)}, &r3.v,
               "finding " + where);
  if (s.ok()) s = TakeDispatch(r3, &tabledef, "finding " + where);
  if (s.ok()) s = Invoke(tabledef.get(), L"Fields", DISPATCH_PROPERTYGET, {}, &r4.v, "finding " + where);
  if (s.ok()) s = TakeDispatch(r4, &fields, "finding " + where);
  if (s.ok())
    s = Invoke(fields.get(), L"Item", DISPATCH_PROPERTYGET, {Text(field_name.b)}, &r5.v, "finding " + where);
  if (s.ok()) s = TakeDispatch(r5, &fld, "finding " + where);
  if (s.ok()) s = use(fld.get(), where);
  if (db.get() != nullptr) {
    Variant ignored;
    (void)Invoke(db.get(), L"Close", DISPATCH_METHOD, {}, &ignored.v, "closing " + path);
  }
  return s.ok() ? s : s.WithMessage(WithoutSecret(s.message(), password));
}

}  // namespace

Result<bool> GetJetAllowZeroLength(const std::string& path, const std::string& password,
                                   std::string_view table, std::string_view field) {
  bool allowed = false;
  Status s = WithField(path, password, table, field, [&](IDispatch* fld, const std::string& where) {
    Variant value;
    CIMPORT_RETURN_IF_ERROR(
        Invoke(fld, L"AllowZeroLength", DISPATCH_PROPERTYGET, {}, &value.v, "reading " + where));
    allowed = value.v.vt == VT_BOOL && value.v.boolVal != VARIANT_FALSE;
    return Status::OK();
  });
  if (!s.ok()) return s;
  return allowed;
}

Status SetJetAllowZeroLength(const std::string& path, const std::string& password, std::string_view table,
                             std::string_view field, bool allow) {
  return WithField(path, password, table, field, [&](IDispatch* fld, const std::string& where) {
    Variant ignored;
    return Invoke(fld, L"AllowZeroLength", DISPATCH_PROPERTYPUT, {Bool(allow)}, &ignored.v,
                  "setting " + where);
  });
}

}  // namespace cimport::db::odbc

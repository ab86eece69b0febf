#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "util/status.h"

namespace cimport::db {

// One column value as the engine holds it: Null, a whole number, a real number, a text or bytes.
// Texts are UTF-8.
class Value {
 public:
  enum class Type { kNull, kInteger, kReal, kText, kBlob };

  Value() = default;  // Null
  static Value Null() { return Value(); }
  static Value Integer(std::int64_t v) { return Value(Storage(std::in_place_index<1>, v)); }
  static Value Real(double v) { return Value(Storage(std::in_place_index<2>, v)); }
  static Value Text(std::string v) { return Value(Storage(std::in_place_index<3>, std::move(v))); }
  static Value Blob(std::string bytes) {
    return Value(Storage(std::in_place_index<4>, Bytes{std::move(bytes)}));
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsNull() const { return type() == Type::kNull; }

  std::int64_t integer() const { return std::get<1>(v_); }
  double real() const { return std::get<2>(v_); }
  // The text, or the bytes of a blob. Only valid for those two types.
  const std::string& bytes() const { return type() == Type::kText ? std::get<3>(v_) : std::get<4>(v_).data; }

  // The value taken as text, the way a progress text, an audit line or a path takes it: numbers in their
  // shortest decimal form, texts and bytes as they are. A Null cannot be taken as text: the result is the
  // invalid-use-of-Null error, whose description names `what` (for example "column compRef of complain").
  Status ToText(std::string* out, std::string_view what = {}) const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
  };
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;
  explicit Value(Storage v) : v_(std::move(v)) {}

  Storage v_;
};

}  // namespace cimport::db

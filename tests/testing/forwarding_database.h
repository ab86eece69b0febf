#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace cimport::testing {

// A database that hands every call to another, so that a test's wrapper overrides only the calls it watches
// or changes. It holds the other database (or, given a reference, borrows it: that one must outlive it).
class ForwardingDatabase : public db::Database {
 public:
  explicit ForwardingDatabase(std::unique_ptr<db::Database> inner)
      : owned_(std::move(inner)), inner_(*owned_) {}
  explicit ForwardingDatabase(db::Database& inner) : inner_(inner) {}

  const std::string& path() const override { return inner_.path(); }
  Result<std::unique_ptr<db::Recordset>> OpenRecordset(std::string_view sql,
                                                       const std::vector<db::Value>& params) override {
    return inner_.OpenRecordset(sql, params);
  }
  Status Execute(std::string_view sql, const std::vector<db::Value>& params) override {
    return inner_.Execute(sql, params);
  }
  Result<long> CountRows(std::string_view sql, const std::vector<db::Value>& params) override {
    return inner_.CountRows(sql, params);
  }
  db::TableDefs& tableDefs() override { return inner_.tableDefs(); }
  Status BeginTransaction() override { return inner_.BeginTransaction(); }
  Status Commit() override { return inner_.Commit(); }
  Status Rollback() override { return inner_.Rollback(); }
  bool InTransaction() const override { return inner_.InTransaction(); }
  Status CanWrite() const override { return inner_.CanWrite(); }
  int RowsPerGroup() const override { return inner_.RowsPerGroup(); }
  void PreferLowMemory() override { inner_.PreferLowMemory(); }
  void PreferSpeedOverDurability() override { inner_.PreferSpeedOverDurability(); }
  Status Settle() override { return inner_.Settle(); }
  Status Close() override { return inner_.Close(); }

 protected:
  db::Database& inner() const { return inner_; }

 private:
  std::unique_ptr<db::Database> owned_;
  db::Database& inner_;
};

}  // namespace cimport::testing

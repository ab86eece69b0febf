#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/recordset.h"
#include "db/table_defs.h"
#include "db/value.h"
#include "util/result.h"

namespace cimport::db {

// An open complaint database.
//
// Queries are the system's own texts in the complaint databases' SQL dialect: `ucase(...)`, `Select
// distinct`, `Union All`, `order by`, texts in single quotes, `''`, `<>`, identifiers quoted as [name] (see
// QuoteIdentifier). Every value from outside the system (an account name, a key value from a row) is passed
// as a parameter and written `?` in the text; a value never becomes part of the text. Text is compared
// without regard to letter case, by the rule of util/text_case.h, in conditions, `Select distinct` and
// `order by`, whatever the file declares; nothing the engine adds for it stays in the file.
class Database {
 public:
  virtual ~Database() = default;

  // The file this database was opened from.
  virtual const std::string& path() const = 0;

  // Runs a query. The recordset can add and change rows when the query selects columns of a single table.
  virtual Result<std::unique_ptr<Recordset>> OpenRecordset(std::string_view sql,
                                                           const std::vector<Value>& params = {}) = 0;
  // Runs a statement that selects no rows (an insert, a definition).
  virtual Status Execute(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  // The number of rows a query selects.
  virtual Result<long> CountRows(std::string_view sql, const std::vector<Value>& params = {}) = 0;

  virtual TableDefs& tableDefs() = 0;

  // Groups the writes that follow until Commit into one transaction. Writes are immediate and durable one by
  // one outside a transaction. A refused write inside the transaction undoes that write only. A Commit that
  // fails undoes every write of the transaction and ends it.
  virtual Status BeginTransaction() = 0;
  virtual Status Commit() = 0;
  // Undoes every write of the open transaction and ends it; nothing to do outside one.
  virtual Status Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // Whether a run can write what it must to this database: ok, or why not (opened read-only, or reached
  // through a driver that cannot take parameters or change a row it has read), naming the file and the
  // driver. Asked at the opening, before anything is written or backed up.
  virtual Status CanWrite() const { return Status::OK(); }

  // How many rows a run writes in one transaction at most: what one transaction of this engine can hold
  // (a Jet file refuses one that takes more locks than its limit), and large enough to keep commits rare.
  virtual int RowsPerGroup() const { return 50000; }

  // A hint that the database is mostly read through once, as a run's source is: the engine may keep less of
  // it in memory. Changes no result.
  virtual void PreferLowMemory() {}

  // A hint that the file is a throwaway working copy: a commit need not wait for the disk, and what a crash
  // would cost does not matter. Changes no result.
  virtual void PreferSpeedOverDurability() {}

  // Brings every committed change into the database file itself, so that its bytes stand as they will after
  // Close (a write-ahead log is emptied into it). Outside a transaction; nothing to do for most engines.
  virtual Status Settle() { return Status::OK(); }

  // Releases the file. Idempotent; recordsets of this database must be gone before.
  virtual Status Close() = 0;
};

// `name` written as an identifier of the query dialect: [name]. Names with a closing bracket are not
// identifiers of the complaint databases; they come back as the invalid-argument error.
Result<std::string> QuoteIdentifier(std::string_view name);

}  // namespace cimport::db

#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "util/status.h"

namespace cimport::db {

// The content of one editable drop-down list: its entries and the text it shows, which is either the selected
// entry or whatever the operator typed. The window and the command line show it; callers read `text`.
struct PickList {
  std::vector<std::string> entries;
  std::string text;
  // The position of the selected entry from 0, or -1 when none is selected.
  int selected = -1;

  // Empties the entries and the text.
  void Clear();
  // Adds an entry at the end.
  void Add(std::string entry);
  // Selects the entry at `position`, which then is the text; a position outside the list selects nothing and
  // empties the text.
  void Select(int position);
  // The text typed in place of an entry; nothing is selected then.
  void SetText(std::string typed);
};

// The first entry of the target account list; the operator types a new account's name in its place.
inline constexpr char kNewAccountEntry[] = "!!New Account!!";

// Each of these fills a list afresh from an open database: the list is emptied first, so whatever was listed
// or typed before is gone. When the query cannot be run or a row cannot be read, the list is left empty and
// the error, naming the database, is returned for the caller to show. Each call runs its own query and closes
// it before returning.

// The active accounts of the source, in the engine's ascending order of the name; nothing is selected.
Status GetSourceAccounts(Database& dbSource, PickList* cmboAccountSource);
// kNewAccountEntry, selected, followed by the active accounts of the target in ascending order.
Status GetTargetAccounts(Database& dbTarget, PickList* cmboAccountTarget);
// The active users of the target, ordered by their account; the first one is selected when there is one.
Status GetTargetUser(Database& dbTarget, PickList* cmboImportUser);

}  // namespace cimport::db

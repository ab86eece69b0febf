#include "run/new_account.h"

namespace cimport::run {

using context::DateText;
using context::RunContext;
namespace {

using db::Value;

Status Fail(RunContext& ctx, const Status& why) {
  (void)ctx.audit->Write("Error Occured: " + why.message());
  (void)ctx.audit->Write("NewAccount Function Exit");
  return why;
}

Status Done(RunContext& ctx) {
  // A line that cannot be written is passed over here; the driver stops the run on a failed audit file.
  (void)ctx.audit->Write("Account Updated");
  (void)ctx.audit->Write("NewAccount Function Exit");
  return Status::OK();
}

}  // namespace

Status NewAccount(RunContext& ctx) {
  (void)ctx.audit->Write("NewAccount Function entered");
  const std::string source_account = ctx.op->SourceAccount();
  const std::string target_account = ctx.op->TargetAccount();

  auto rsSource = ctx.dbSource->OpenRecordset("Select * from ccaccnts where ucase(account) = ucase(?)",
                                              {Value::Text(source_account)});
  if (!rsSource.ok()) return Fail(ctx, rsSource.status());
  if (Status s = (*rsSource)->MoveFirst(); !s.ok()) {
    return Fail(ctx, Status::ItemNotFound("the account " + source_account +
                                          " has no row in table ccaccnts of " + ctx.dbSource->path()));
  }

  ctx.CretDate = DateText(ctx.clock->Now());
  ctx.LUseDate = ctx.CretDate;
  ctx.LastUser = ctx.op->ImportUser();

  // Case 1: the account is active in the target; nothing is written.
  auto active =
      ctx.dbTarget->OpenRecordset("Select * from ccaccnts where opstatus = ' ' and ucase(account) = ucase(?)",
                                  {Value::Text(target_account)});
  if (!active.ok()) return Fail(ctx, active.status());
  if ((*active)->RecordCount() > 0) return Done(ctx);

  // Case 2: the account is deleted in the target; its first row is made active again, nothing else of it
  // changes.
  auto deleted =
      ctx.dbTarget->OpenRecordset("Select * from ccaccnts where opstatus = 'D' and ucase(account) = ucase(?)",
                                  {Value::Text(target_account)});
  if (!deleted.ok()) return Fail(ctx, deleted.status());
  db::Recordset& rsTarget = **deleted;
  if (rsTarget.RecordCount() > 0) {
    Status s = rsTarget.MoveFirst();
    if (s.ok()) s = rsTarget.Edit();
    if (s.ok()) s = rsTarget.SetValue("opstatus", Value::Text(" "));
    if (s.ok()) s = rsTarget.Update();
    if (!s.ok()) return Fail(ctx, s);
    rsTarget.Close();
    ++ctx.step_counts().rows_updated;
    return Done(ctx);
  }

  // Case 3: a new account row from the source account's row.
  Status s = rsTarget.AddNew();
  if (s.ok()) s = rsTarget.SetValue("opstatus", Value::Text(" "));
  if (s.ok()) s = rsTarget.SetValue("CretDate", Value::Text(ctx.CretDate));
  if (s.ok()) s = rsTarget.SetValue("LUseDate", Value::Text(ctx.LUseDate));
  if (s.ok()) s = rsTarget.SetValue("LastUser", Value::Text(ctx.LastUser));
  if (s.ok()) s = rsTarget.SetValue("Account", Value::Text(target_account));
  if (!s.ok()) {
    rsTarget.CancelUpdate();
    return Fail(ctx, s);
  }
  db::Recordset& source = **rsSource;
  for (int i = 5; i < rsTarget.FieldCount(); ++i) {
    // A column the source row cannot give, or the target refuses, is passed over.
    Value v;
    if (source.GetValue(i, &v).ok()) (void)rsTarget.SetValue(i, std::move(v));
  }
  if (Status w = rsTarget.Update(); !w.ok()) return Fail(ctx, w);
  ++ctx.step_counts().rows_added;
  return Done(ctx);
}

}  // namespace cimport::run

#include "run/driver.h"

#include <functional>
#include <vector>

#include "context/run_context.h"
#include "run/file_names.h"
#include "run/manifest.h"
#include "run/new_account.h"
#include "transfer/complaint_record.h"
#include "transfer/index_transfer.h"
#include "transfer/master_file_record.h"
#include "transfer/notes.h"
#include "transfer/standard_para.h"
#include "transfer/status.h"
#include "transfer/table_preparation.h"
#include "util/path.h"

namespace cimport::run {

using context::AuditLog;
using context::MessageStyle;
using context::Operator;
using context::RunContext;
namespace {

// One step of a run after the account set-up, and its failure ending.
struct Step {
  std::string progress;  // shown before the step; empty shows nothing
  std::string name;
  std::function<Status(RunContext&)> run;
  std::string message;     // the failure message box
  std::string audit_text;  // the run's last audit line on failure
};

struct LookupTable {
  const char* progress;
  const char* TableName;
};

// The sixteen lookup tables in the order a run copies them.
constexpr LookupTable kLookupTables[] = {
    {"Starting on Product Group", "cProdgrp"},    {"Starting on Product ", "cProduct"},
    {"Starting on Comp Sub Group", "csubgrp"},    {"Starting on Comp Group ", "ccGroup"},
    {"Starting on Comp Sub Safe", "csubsafe"},    {"Starting on Comp Safety ", "ccSafety"},
    {"Starting on Complaint Extra", "compextra"}, {"Starting on Complaint Source", "ccSource"},
    {"Starting on Purchase From ", "cFrom"},      {"Starting on External Actions ", "cExtact"},
    {"Starting on Internal Actions ", "cIntact"}, {"Starting on Extract Analysis ", "cExanals"},
    {"Starting on Manufactures ", "cManufac"},    {"Starting on Letters ", "Letters"},
    {"Starting on cSetSear ", "cSetSear"},        {"Starting on cSetSea2 ", "cSetSea2"},
};

std::vector<Step> Steps() {
  std::vector<Step> steps;
  steps.push_back({"Starting on Complaints", "ComplaintRecord", transfer::ComplaintRecord,
                   "Error during ComplaintRecords. Import Cancelled", "Error during ComplaintRecords"});
  for (const LookupTable& t : kLookupTables) {
    std::string TableName = t.TableName;
    steps.push_back({t.progress, "MasterFileRecord " + TableName,
                     [TableName](RunContext& ctx) {
                       const int FieldKey = 4;
                       return transfer::MasterFileRecord(ctx, TableName, FieldKey);
                     },
                     "Error during MasterFileRecord " + TableName + ". Import Cancelled",
                     "Error during MasterFileRecord " + TableName});
  }
  steps.push_back({"Starting on Docindx ", "Docindx", transfer::Docindx,
                   "Error during DocIndx - Import Cancelled", "Error during Docindx "});
  steps.push_back({"Starting on PhotoIndex ", "PhotoIndex", transfer::PhotoIndex,
                   "Error during PhotoIndex - Import Cancelled", "Error during PhotoIndex "});
  steps.push_back({"Starting on Notes ", "Notes", transfer::Notes, "Error during Notes - Import Cancelled",
                   "Error during Notes "});
  steps.push_back({"Starting on Paragraphs ", "StandardPara", transfer::StandardPara,
                   "Error during StandardPara - Import Cancelled", "Error during StandardPara "});
  // The status step shows no progress text of its own before it starts.
  steps.push_back({"", "Status", transfer::StatusCodes, "Error during Status - Import Cancelled",
                   "Error during Status "});
  return steps;
}

// Why a run cannot start, or empty.
std::string CannotStart(const OpenedPair& open, Operator& op) {
  if (open.dbSource == nullptr || open.dbTarget == nullptr) {
    return "Cannot start the import: no databases are open. Pick the source and the target database files "
           "first.";
  }
  if (op.SourceAccount().empty()) return "Cannot start the import: the account to import from is empty.";
  if (op.TargetAccount().empty()) return "Cannot start the import: the account to import to is empty.";
  if (op.ImportUser().empty()) return "Cannot start the import: the user to import as is empty.";
  return {};
}

constexpr char kStoppedText[] = "Import Stopped by the Operator";

// A stop before the audit file is open: only the message, nothing written.
RunOutcome StoppedEarly(Operator& op) {
  op.Closing(kStoppedText, MessageStyle::kStop, {});
  return RunOutcome::kStopped;
}

}  // namespace

namespace {

// The run once both questions are answered Yes; the files beside the databases are reached through `fs`.
RunOutcome RunSteps(const OpenedPair& open, Operator& op, const RunServices& services, FileSystem& fs) {
  AuditLog audit(*services.fs, *services.clock, *services.format);
  RunContext ctx;
  ctx.dbSource = open.dbSource;
  ctx.dbTarget = open.dbTarget;
  ctx.impFilePath = open.sourceFolder.empty() ? FolderOf(open.dbSource->path()) : open.sourceFolder;
  ctx.targetFilePath = open.targetFolder.empty() ? FolderOf(open.dbTarget->path()) : open.targetFolder;
  ctx.replacedFilesFolder = ReplacedFilesFolder(open.backupFile);
  ctx.op = &op;
  ctx.audit = &audit;
  ctx.fs = &fs;
  ctx.clock = services.clock;
  FolderCache folders;
  ctx.folders = &folders;

  std::vector<Step> steps = Steps();
  const int step_count = static_cast<int>(steps.size()) + 3;
  int index = 0;
  auto start = [&](const std::string& name) {
    op.StepStarted(++index, step_count, name);
    ctx.counts.push_back({name});
    ctx.current_row.clear();
  };

  // The report of a failure in the step under way: what the steps did so far, and where it failed.
  auto failed = [&](const std::string& audit_path) {
    context::RunReport report{"", audit_path, ctx.counts, "", ctx.current_row};
    if (!ctx.counts.empty()) report.failed_step = ctx.counts.back().step;
    return report;
  };

  if (op.StopRequested()) return StoppedEarly(op);
  start("cSetSea2");
  if (Status s = transfer::cSetSea2(ctx); !s.ok()) {
    op.Closing(s.message() + " - Import Cancelled", MessageStyle::kStop, failed({}));
    return RunOutcome::kCancelled;
  }

  if (op.StopRequested()) return StoppedEarly(op);
  op.Progress("Opening Audit File", false);
  start("OpenAuditFile");
  if (Status opened = audit.Open(ctx.impFilePath + kAuditFileName); !opened.ok()) {
    // The fixed message; why (a refused file, a link planted at its name) is the ending's cause.
    context::RunReport report = failed({});
    report.cause = opened.message();
    op.Closing("unable to Open Audit Box. Import Cancelled", MessageStyle::kStop, report);
    return RunOutcome::kCancelled;
  }

  // A failed audit file stops the run with a message of its own; the file is closed, the target stays as it
  // got.
  auto audit_failed = [&]() {
    if (audit.failure().ok()) return false;
    std::string why = audit.failure().message();
    (void)audit.Close();
    op.Closing(why + " - Import Cancelled", MessageStyle::kStop, failed(audit.path()));
    return true;
  };
  // The ending of a failed step: its message, with the cause its "Error Occured: " line gave.
  auto fail = [&](const std::string& message, const std::string& audit_text, const Status& why) {
    if (audit_failed()) return RunOutcome::kCancelled;
    context::RunReport report = failed(audit.path());
    report.cause = "Error Occured: " + why.message();
    op.Closing(message, MessageStyle::kStop, report);
    (void)audit.Write(audit_text);
    (void)audit.Close();
    if (!audit.failure().ok()) op.Message(audit.failure().message(), MessageStyle::kStop);
    return RunOutcome::kCancelled;
  };
  // The stop ending, once the step under way (if any) has committed its rows and written its closing line.
  auto stop = [&]() {
    if (audit_failed()) return RunOutcome::kCancelled;
    op.Closing(kStoppedText, MessageStyle::kStop, {"", audit.path(), ctx.counts, "", ""});
    (void)audit.Write(kStoppedText);
    (void)audit.Close();
    if (!audit.failure().ok()) {
      op.Message(audit.failure().message(), MessageStyle::kStop);
      return RunOutcome::kCancelled;
    }
    return RunOutcome::kStopped;
  };

  if (op.StopRequested()) return stop();
  op.Progress("Checking Account Setup", false);
  start("NewAccount");
  if (Status s = NewAccount(ctx); !s.ok()) {
    return fail("Error during NewAccount - Import Cancelled", "Error during NewAccount ", s);
  }
  if (audit_failed()) return RunOutcome::kCancelled;

  for (const Step& step : steps) {
    if (op.StopRequested()) return stop();
    if (!step.progress.empty()) op.Progress(step.progress, false);
    start(step.name);
    if (Status s = step.run(ctx); !s.ok()) {
      // A step that saw the stop has finished its group and written its closing line: not a failure.
      if (s.code() == Status::Code::kStopped) return stop();
      return fail(step.message, step.audit_text, s);
    }
    if (audit_failed()) return RunOutcome::kCancelled;
  }

  op.Closing("Import Completed", MessageStyle::kStop, {"", audit.path(), ctx.counts, "", ""});
  (void)audit.Write("Import Completed");
  Status closed = audit.Close();
  if (!audit.failure().ok()) {
    op.Message(audit.failure().message(), MessageStyle::kStop);
    return RunOutcome::kCancelled;
  }
  return RunOutcome::kCompleted;
}

}  // namespace

RunOutcome AskToProceed(Operator& op) {
  // An answer cut short by a stop (an interrupted read on the command line) is a stop, not a No.
  for (const char* question :
       {"Are you sure you wish to proceed?", "Last chance, Are you sure you wish to proceed?"}) {
    if (op.StopRequested()) return StoppedEarly(op);
    if (!op.Confirm(question)) return op.StopRequested() ? StoppedEarly(op) : RunOutcome::kDeclined;
  }
  return RunOutcome::kCompleted;
}

RunOutcome cmdImport(const OpenedPair& open, Operator& op, const RunServices& services,
                     Confirmations confirmations) {
  if (std::string why = CannotStart(open, op); !why.empty()) {
    op.Closing(why, MessageStyle::kStop, {});
    return RunOutcome::kNotStarted;
  }
  if (confirmations == Confirmations::kAsk) {
    if (RunOutcome asked = AskToProceed(op); asked != RunOutcome::kCompleted) return asked;
  }
  if (open.backupFile.empty()) return RunSteps(open, op, services, *services.fs);

  // What the run does to the files beside the target is recorded next to the backup, for an undo.
  const std::string target_folder =
      open.targetFolder.empty() ? FolderOf(open.dbTarget->path()) : open.targetFolder;
  ManifestWriter manifest(*services.fs, open.backupFile, open.dbTarget->path(), target_folder);
  // What earlier runs found or made holding their source's bytes spares an update run reading them again. The
  // manifests lie beside the target file the backup is named for (a check's database is a working copy).
  std::string named_target = TargetOfBackup(open.backupFile);
  if (named_target.empty()) named_target = open.dbTarget->path();
  EarlierCopies earlier(*services.fs,
                        ManifestToConsult(*services.fs, named_target, ManifestFileName(open.backupFile)));
  const ManifestRun run{services.format->General(services.clock->Now()), op.SourceAccount(),
                        op.TargetAccount(), op.ImportUser()};
  if (Status begun = manifest.Begin(run); !begun.ok()) {
    op.Closing(begun.message() + " - Import Cancelled", MessageStyle::kStop, {});
    return RunOutcome::kCancelled;
  }
  RecordingFileSystem recording(*services.fs, manifest, &earlier);
  RunOutcome outcome = RunSteps(open, op, services, recording);
  Status ended = open.dbTarget->Settle();
  if (ended.ok()) ended = manifest.End();
  if (!ended.ok()) {
    op.Message(ended.message() +
                   "\n\nThe target cannot be shown unchanged since this run: an undo of it will "
                   "need --force.",
               MessageStyle::kExclamation);
  }
  return outcome;
}

}  // namespace cimport::run

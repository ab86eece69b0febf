#include "transfer/notes.h"

#include <chrono>
#include <deque>
#include <string_view>
#include <utility>

#include "transfer/copy_queue.h"
#include "transfer/document_folders.h"
#include "transfer/file_copy.h"
#include "transfer/get_name.h"
#include "transfer/row_loop.h"

namespace cimport::transfer {
namespace {

// The audit lines of the note files, handed to the audit file in batches rather than one write each. The
// files are in place whatever happens next, so what is held goes out before any other line (a failure's, the
// closing line) and when this goes; and it stays close behind the copies, as a row group's lines do.
class HeldLines {
 public:
  explicit HeldLines(context::AuditLog& audit) : audit_(audit) {}
  ~HeldLines() { (void)Release(); }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  Status Add(std::string_view line) {
    if (count_ == 0) since_ = std::chrono::steady_clock::now();
    audit_.Hold(line);
    if (++count_ >= kLines || std::chrono::steady_clock::now() - since_ >= kMaxHeld) return Release();
    return Status::OK();
  }
  Status Release() {
    count_ = 0;
    return audit_.ReleaseHeld();
  }

 private:
  static constexpr int kLines = 1000;
  static constexpr std::chrono::milliseconds kMaxHeld{3000};
  context::AuditLog& audit_;
  int count_ = 0;
  std::chrono::steady_clock::time_point since_;
};

}  // namespace

Status Notes(context::RunContext& ctx) {
  return RunTrapped(ctx, nullptr, "Notes Function Complete and Exit", [&](bool& result) -> Status {
    context::AuditLog& audit = *ctx.audit;
    CIMPORT_RETURN_IF_ERROR(audit.Write("Notes Function entered "));
    ctx.op->Progress("Getting Source Recordset", false);
    Query source{"Select compref from complain where ucase(account) = ucase(?)",
                 {db::Value::Text(ctx.op->SourceAccount())}};
    auto rsSource = OpenQuery(*ctx.dbSource, source);
    if (!rsSource.ok()) return rsSource.status();
    db::Recordset& rs = **rsSource;
    if (rs.RecordCount() == 0) {
      CIMPORT_RETURN_IF_ERROR(audit.Write("Notes Function Exit -  No Records"));
      result = true;
      return Status::OK();
    }
    CIMPORT_RETURN_IF_ERROR(rs.MoveFirst());
    long total = CountForProgress(*ctx.dbSource, source), done = 0;
    HeldLines held(audit);
    // The files are copied ahead of the rows' audit lines, which follow in the rows' order; a file copied
    // for a row whose line is never written is taken back.
    CopyQueue copies(ctx, kNotesFolder);
    std::deque<std::pair<std::string, std::string>> waiting;  // reference and file of rows not yet taken
    auto take = [&]() -> Status {
      const auto [ref, name] = std::move(waiting.front());
      waiting.pop_front();
      ctx.current_row = ref;  // a failure is this complaint's
      PlacedFile placed;
      CIMPORT_RETURN_IF_ERROR(copies.Take(name, &placed));
      if (std::string note = NotReadLine(placed); !note.empty()) CIMPORT_RETURN_IF_ERROR(held.Add(note));
      return held.Add(" Notes: " + ref + " Transfered");
    };
    // The next complaint's file asked for; a complaint that cannot be read (or a stop) ends the step once
    // the complaints before it are handled.
    std::string ref, name;
    auto next = [&]() -> Status {
      CIMPORT_RETURN_IF_ERROR(CheckStop(ctx));
      CIMPORT_RETURN_IF_ERROR(ValueText(rs, 0, &ref));
      ctx.current_row = ref;
      ctx.op->Progress("Transfering Notes Record: " + ref, true);
      ctx.op->RowProgress(done++, total);
      CIMPORT_RETURN_IF_ERROR(Get_Name(ref, &name));
      copies.Ask(name);
      waiting.emplace_back(ref, name);
      return Status::OK();
    };
    auto rows = [&]() -> Status {
      Status read;
      while (read.ok() && !rs.Eof()) {
        read = next();
        while (read.ok() && !waiting.empty() && !copies.WantsMore()) CIMPORT_RETURN_IF_ERROR(take());
        if (read.ok()) read = rs.MoveNext();
      }
      while (!waiting.empty()) CIMPORT_RETURN_IF_ERROR(take());
      if (!read.ok()) ctx.current_row = ref;
      return read;
    };
    CIMPORT_RETURN_IF_ERROR(WithCopiesAbandoned(rows(), copies));
    CIMPORT_RETURN_IF_ERROR(held.Release());
    ctx.op->RowProgress(done, total);
    result = true;
    CIMPORT_RETURN_IF_ERROR(audit.Write("Notes Function Complete and Exit"));
    rs.Close();
    return Status::OK();
  });
}

}  // namespace cimport::transfer

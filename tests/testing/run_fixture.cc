#include "testing/run_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "db/engine.h"
#include "run/opening.h"
#include "sample/complaint_schema.h"
#include "testing/backend.h"

namespace cimport::testing {

bool ScriptedOperator::Confirm(const std::string& text) {
  messages.push_back({text, context::MessageStyle::kYesNo});
  if (answers.empty()) return false;
  bool answer = answers.front();
  answers.pop_front();
  return answer;
}

void ScriptedOperator::Message(const std::string& text, context::MessageStyle style) {
  messages.push_back({text, style});
}

void ScriptedOperator::Closing(const std::string& text, context::MessageStyle style,
                               const context::RunReport& report) {
  reports.push_back(report);
  Message(text, style);
}

void ScriptedOperator::Progress(const std::string& text, bool repaint) {
  progress.push_back(text);
  if (repaint) repainted.push_back(text);
}

std::string FixedFormat::General(const LocalDateTime& w) {
  char buf[64];
  if (w.IsMidnight()) {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", w.day, w.month, w.year);
  } else {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", w.day, w.month, w.year, w.hour, w.minute,
                  w.second);
  }
  return buf;
}

sample::SampleOptions SmallSampleOptions(const std::string& out_folder) {
  return sample::SmallSampleOptions(out_folder, 5);
}

namespace {

std::unique_ptr<db::Database> MakeComplaintDatabase(TempDir& dir, const std::string& folder,
                                                    bool nocase_columns) {
  EXPECT_TRUE(sample::CreateComplaintFolders(*DefaultFileSystem(), folder).ok());
  if (OnPostgres()) {
    // A database of the cluster; the folders beside it are still files.
    auto db = NewDatabase(dir);
    EXPECT_TRUE(db.ok()) << db.status().message();
    if (!db.ok()) return nullptr;
    Status s = sample::CreateComplaintSchema(**db, nocase_columns);
    EXPECT_TRUE(s.ok()) << s.message();
    return std::move(*db);
  }
  auto db = db::CreateSqliteDatabase(folder + "/complain.mdb");
  EXPECT_TRUE(db.ok()) << db.status().message();
  Status s = sample::CreateComplaintSchema(**db, nocase_columns);
  EXPECT_TRUE(s.ok()) << s.message();
  if (!OnOdbc()) return std::move(*db);
  // The tests then work on the file through ODBC.
  EXPECT_TRUE((*db)->Close().ok());
  auto reopened = OpenOn(folder + "/complain.mdb");
  EXPECT_TRUE(reopened.ok()) << reopened.status().message();
  return reopened.ok() ? std::move(*reopened) : nullptr;
}

}  // namespace

RunFixture::RunFixture(bool nocase_columns) {
  source_folder = dir.File("source");
  target_folder = dir.File("target");
  source = MakeComplaintDatabase(dir, source_folder, nocase_columns);
  target = MakeComplaintDatabase(dir, target_folder, nocase_columns);
  audit = std::make_unique<context::AuditLog>(*DefaultFileSystem(), clock, format);
  op.source_account = "ACME Foods";
  op.target_account = "Acme Foods";
  op.import_user = "IMPORTER";
  ctx.dbSource = source.get();
  ctx.dbTarget = target.get();
  ctx.impFilePath = source_folder + "/";
  ctx.targetFilePath = target_folder + "/";
  ctx.replacedFilesFolder = dir.File("target/complain.mdb.001.replaced/");
  ctx.op = &op;
  ctx.audit = audit.get();
  ctx.fs = DefaultFileSystem();
  ctx.clock = &clock;
  ctx.LUseDate = "07032026";
  ctx.CretDate = "07032026";
  ctx.LastUser = "IMPORTER";
}

RunFixture::~RunFixture() {
  audit.reset();
  if (source) (void)source->Close();
  if (target) (void)target->Close();
}

run::OpenedPair RunFixture::Opened(const std::string& backup) const {
  return {source.get(), target.get(), BackupOn(backup), source_folder + "/", target_folder + "/", {}};
}

void RunFixture::OpenAudit() {
  Status s = audit->Open(AuditPath());
  ASSERT_TRUE(s.ok()) << s.message();
}

void RunFixture::Insert(db::Database& db, const std::string& table, const Row& row) {
  std::string cols, marks;
  std::vector<db::Value> params;
  for (const auto& [name, value] : row) {
    cols += (cols.empty() ? "[" : ", [") + name + "]";
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(value);
  }
  Status s = db.Execute("INSERT INTO [" + table + "] (" + cols + ") VALUES (" + marks + ")", params);
  ASSERT_TRUE(s.ok()) << s.message();
}

std::vector<std::string> RunFixture::Column(db::Database& db, const std::string& sql,
                                            const std::vector<db::Value>& params) {
  std::vector<std::string> out;
  auto rs = db.OpenRecordset(sql, params);
  EXPECT_TRUE(rs.ok()) << rs.status().message();
  if (!rs.ok()) return out;
  while (!(*rs)->Eof()) {
    db::Value v;
    EXPECT_TRUE((*rs)->GetValue(0, &v).ok());
    std::string t;
    out.push_back(v.ToText(&t).ok() ? t : "<null>");
    if (!(*rs)->MoveNext().ok()) break;
  }
  return out;
}

std::vector<std::string> RunFixture::AuditLines() const {
  std::string content = ReadFile(AuditPath());
  std::string stamp = FixedFormat().General(clock.now) + "\r\n\r\n";
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find("\r\n\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "audit file does not end in CR LF CR LF: " << content.substr(at);
      break;
    }
    std::string entry = content.substr(at, end + 4 - at);
    if (entry.size() < stamp.size() || entry.compare(entry.size() - stamp.size(), stamp.size(), stamp) != 0) {
      ADD_FAILURE() << "audit line without the date and time of writing: " << entry;
      lines.push_back(entry);
    } else {
      lines.push_back(entry.substr(0, entry.size() - stamp.size()));
    }
    at = end + 4;
  }
  return lines;
}

SampleScene::SampleScene() {
  Status s = sample::GenerateSampleDatabases(fs, SmallSampleOptions(dir.File("out")), &sample);
  EXPECT_TRUE(s.ok()) << s.message();
}

run::RunOutcome SampleScene::Import(std::string* backup, const std::string& target) {
  run::OpenedPair opened;
  Status s = run::OpenDB(fs, sample.source_path, target.empty() ? sample.target_path : target,
                         Connect(kConnect), &opened);
  EXPECT_TRUE(s.ok()) << s.message();
  if (!s.ok()) return run::RunOutcome::kNotStarted;
  if (backup != nullptr) *backup = opened.backupFile;
  op.answers = {true, true};
  run::RunOutcome outcome = run::cmdImport(opened, op, {&fs, &clock, &format});
  EXPECT_TRUE(opened.Close().ok());
  return outcome;
}

void SampleScene::Execute(const std::string& path, const std::string& sql) {
  auto db = db::OpenDatabase(fs, path, false, false, Connect(kConnect));
  ASSERT_TRUE(db.ok()) << db.status().message();
  ASSERT_TRUE((*db)->Execute(sql).ok()) << sql;
  ASSERT_TRUE((*db)->Close().ok());
}

}  // namespace cimport::testing

#include "transfer/copy_queue.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "transfer/file_copy.h"
#include "util/text_case.h"

namespace cimport::transfer {
namespace {

// Two threads keep a disk busy creating files in one folder; more gain nothing there.
constexpr int kMaxThreads = 2;
// Threads are woken for this many files at a time, and a step that must wait for its copies waits for this
// many: a wake-up per file would cost more than a copy that finds its file already there.
constexpr std::size_t kBatch = 8;
// What the step waits for while it abandons the copies: each one under way.
constexpr std::size_t kAnyDone = static_cast<std::size_t>(-1);

// The same for every name that may be one file: '\' and '/' alike, any letter case.
std::size_t NameKey(const std::string& name) {
  std::string folded = FoldCase(name);
  for (char& c : folded)
    if (c == '\\') c = '/';
  return std::hash<std::string>{}(folded);
}

}  // namespace

CopyQueue::CopyQueue(context::RunContext& ctx, std::string subfolder)
    : ctx_(ctx),
      subfolder_(std::move(subfolder)),
      overlap_(ctx.copy_threads > 0 && ctx.fs != nullptr && ctx.fs->CopiesMayOverlap()) {}

CopyQueue::~CopyQueue() { (void)Abandon(); }

bool CopyQueue::WantsMore() const {
  std::lock_guard<std::mutex> lock(mu_);
  return overlap_ && jobs_.size() < kAhead;
}

void CopyQueue::Ask(std::string name) {
  if (!overlap_) return;
  if (workers_.empty()) {
    // Started with the first file, so that a step with none starts no thread.
    const int threads = std::min(ctx_.copy_threads, kMaxThreads);
    try {
      for (int i = 0; i < threads; ++i) {
        auto w = std::make_unique<Worker>();
        w->thread = std::thread([this, p = w.get()] { Work(*p); });
        workers_.push_back(std::move(w));
      }
    } catch (const std::system_error&) {
      // No thread to be had: the files are copied in their turn.
      Stop();
      std::lock_guard<std::mutex> lock(mu_);
      overlap_ = false;
      return;
    }
  }
  auto job = std::make_unique<Job>();
  job->worker = NameKey(name) % workers_.size();
  job->name = std::move(name);
  Worker& w = *workers_[job->worker];
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    w.jobs.push_back(job.get());
    jobs_.push_back(std::move(job));
    wake = w.jobs.size() == kBatch;
    if (jobs_.size() == kAhead) {
      // Full: the step is about to wait, so every thread with files not begun sets to work.
      for (auto& other : workers_)
        if (!other->jobs.empty()) other->asked.notify_one();
    }
  }
  if (wake) w.asked.notify_one();
}

bool CopyQueue::FrontDone(std::size_t n) const {
  for (std::size_t i = 0; i < n && i < jobs_.size(); ++i)
    if (!jobs_[i]->done) return false;
  return true;
}

void CopyQueue::Work(Worker& w) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    w.asked.wait(lock, [&] { return stopping_ || !w.jobs.empty(); });
    if (w.jobs.empty()) return;
    Job* job = w.jobs.front();
    w.jobs.pop_front();
    job->begun = true;
    lock.unlock();
    Status s = PlaceNamedFile(ctx_, &w.folders, subfolder_, job->name, &job->placed);
    job->placed.folders = nullptr;  // the worker's own
    lock.lock();
    job->status = std::move(s);
    job->done = true;
    if (waiting_for_ == kAnyDone || (waiting_for_ > 0 && FrontDone(waiting_for_))) finished_.notify_all();
  }
}

Status CopyQueue::Take(const std::string& name, PlacedFile* placed) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!jobs_.empty() && jobs_.front()->name != name) {
    lock.unlock();
    // The rows read ahead are not the rows taken: from here on each file is copied in its turn.
    Status abandoned = Abandon();
    if (!abandoned.ok()) return abandoned;
    lock.lock();
  }
  if (jobs_.empty()) {
    lock.unlock();
    return CopyNamedFile(ctx_, subfolder_, name, placed);
  }
  if (!jobs_.front()->done) {
    // The threads with files not begun are woken, and the step waits for a few files, not for one.
    for (auto& w : workers_)
      if (!w->jobs.empty()) w->asked.notify_one();
    waiting_for_ = std::min(kBatch, jobs_.size());
    finished_.wait(lock, [&] { return FrontDone(waiting_for_); });
    waiting_for_ = 0;
  }
  std::unique_ptr<Job> taken = std::move(jobs_.front());
  jobs_.pop_front();
  lock.unlock();
  *placed = std::move(taken->placed);
  if (!taken->status.ok()) return taken->status;
  CountPlaced(ctx_, *placed);
  return Status::OK();
}

void CopyQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  for (auto& w : workers_) {
    w->asked.notify_one();
    if (w->thread.joinable()) w->thread.join();
  }
  workers_.clear();
}

Status CopyQueue::Abandon() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    overlap_ = false;
    for (auto& w : workers_) w->jobs.clear();  // not begun: dropped
    waiting_for_ = kAnyDone;
    finished_.wait(lock, [&] {
      for (const auto& job : jobs_)
        if (job->begun && !job->done) return false;
      return true;
    });
    waiting_for_ = 0;
  }
  Stop();
  std::string failed;
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
    const Job& job = **it;
    if (!job.done || !job.status.ok()) continue;
    Status u = ctx_.fs->UndoCopy(job.placed);
    if (!u.ok() && failed.empty()) failed = u.message();
  }
  jobs_.clear();
  if (failed.empty()) return Status::OK();
  return Status::IOError("the files copied ahead of the rows could not all be taken back: " + failed);
}

Status WithCopiesAbandoned(Status rows, CopyQueue& copies) {
  Status abandoned = copies.Abandon();
  if (abandoned.ok()) return rows;
  if (rows.ok()) return abandoned;
  return rows.WithMessage(rows.message() + "; " + abandoned.message());
}

}  // namespace cimport::transfer

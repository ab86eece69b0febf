#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/run_context.h"
#include "util/file_system.h"
#include "util/status.h"

namespace cimport::transfer {

// The file copies of one step, made on worker threads ahead of the rows that name them, so that the rows are
// written while the files are copied. A step asks for the files of the rows to come (Ask), then takes each
// row's result in the rows' order (Take), which also counts it; whatever was copied ahead and never taken is
// undone again (Abandon), so the files left are exactly those of the rows taken, as when each file is copied
// in its turn.
//
// Names that may be one file (the same but for letter case or separator) always go to the same worker, so
// their copies come in the order asked: the second finds the first's file and leaves it. Where the run's file
// system does not let copies overlap, or `ctx.copy_threads` is 0, nothing is copied ahead and Take copies
// its file there and then.
class CopyQueue {
 public:
  // How many files may be asked for ahead of the one taken next.
  static constexpr std::size_t kAhead = 64;

  // `subfolder`: the document folder the files are in ("ScanDocs"). `ctx` must outlive it.
  CopyQueue(context::RunContext& ctx, std::string subfolder);
  // Undoes what was copied and never taken, as Abandon does, without saying how that went.
  ~CopyQueue();
  CopyQueue(const CopyQueue&) = delete;
  CopyQueue& operator=(const CopyQueue&) = delete;

  // Whether another file may be asked for now: copies overlap and fewer than kAhead are asked and not taken.
  bool WantsMore() const;
  // Starts copying the file `name` of the next row asked for.
  void Ask(std::string name);
  // The copy of the file `name` of the next row, counted in the step's counts: the one asked for first and
  // not yet taken, waited for. When that one was asked under another name (the rows read ahead were not the
  // rows the step is at), everything asked for is abandoned, nothing more is copied ahead, and `name` is
  // copied now.
  Status Take(const std::string& name, PlacedFile* placed);
  // Waits for the copies under way, drops those not begun, and undoes every copy made and not taken, last
  // first; ok, or the first undo that failed. Nothing more is copied ahead afterwards.
  Status Abandon();

 private:
  struct Job {
    std::string name;
    std::size_t worker = 0;
    bool begun = false, done = false;
    Status status;
    PlacedFile placed;
  };
  struct Worker {
    FolderCache folders;    // its own, used by its thread alone
    std::deque<Job*> jobs;  // asked, not begun
    std::condition_variable asked;
    std::thread thread;
  };
  void Work(Worker& w);
  void Stop();
  // Whether the first `n` files asked for (or all, when fewer) are done; under mu_.
  bool FrontDone(std::size_t n) const;

  context::RunContext& ctx_;
  const std::string subfolder_;
  bool overlap_ = false;

  mutable std::mutex mu_;
  std::condition_variable finished_;  // a job is done
  bool stopping_ = false;
  std::size_t waiting_for_ = 0;            // the step waits until this many files at the front are done
  std::deque<std::unique_ptr<Job>> jobs_;  // asked and not taken, in the order asked
  std::vector<std::unique_ptr<Worker>> workers_;
};

// `rows`, the outcome of a step's rows, once `copies` has taken back what it copied ahead: the first failure
// of the two, or both.
Status WithCopiesAbandoned(Status rows, CopyQueue& copies);

}  // namespace cimport::transfer

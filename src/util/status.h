#pragma once

#include <string>
#include <utility>

namespace cimport {

// The outcome of an operation that can fail: ok, or a code with a description.
// The description is written for an administrator (it names the file, table or row concerned) and is what the
// audit file shows after "Error Occured: ". It never carries a password.
class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk,
    kItemNotFound,      // a table, column or other named item does not exist
    kNoCurrentRow,      // a move or read on a recordset without a current row
    kInvalidUseOfNull,  // a Null value where a text is needed
    kInvalidArgument,   // a value a procedure cannot take (an overlong reference, an empty path)
    kIOError,           // a file could not be read, written, copied or created
    kNotADatabase,      // a file that no backend recognises, or no driver on this machine reads
    kEngine,            // the database engine refused an operation
    kNotSupported,      // an operation this backend cannot carry out
    kStopped,           // the operator asked the run to stop; not a failure of the step
  };

  Status() = default;
  static Status OK() { return Status(); }
  static Status ItemNotFound(std::string msg) { return Status(Code::kItemNotFound, std::move(msg)); }
  static Status NoCurrentRow(std::string msg) { return Status(Code::kNoCurrentRow, std::move(msg)); }
  static Status InvalidUseOfNull(std::string msg) { return Status(Code::kInvalidUseOfNull, std::move(msg)); }
  static Status InvalidArgument(std::string msg) { return Status(Code::kInvalidArgument, std::move(msg)); }
  static Status IOError(std::string msg) { return Status(Code::kIOError, std::move(msg)); }
  static Status NotADatabase(std::string msg) { return Status(Code::kNotADatabase, std::move(msg)); }
  static Status Engine(std::string msg) { return Status(Code::kEngine, std::move(msg)); }
  static Status NotSupported(std::string msg) { return Status(Code::kNotSupported, std::move(msg)); }
  static Status Stopped(std::string msg) { return Status(Code::kStopped, std::move(msg)); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  // The description; empty for ok.
  const std::string& message() const { return message_; }
  // The same error with another description (to add what was being done, or which file); ok stays ok.
  Status WithMessage(std::string msg) const { return ok() ? *this : Status(code_, std::move(msg)); }

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace cimport

// Returns the status of `expr` from the calling function when it is not ok.
#define CIMPORT_RETURN_IF_ERROR(expr) \
  do {                                \
    ::cimport::Status _st = (expr);   \
    if (!_st.ok()) return _st;        \
  } while (0)

// What the file operations of every system share.
#include "platform/FileOperation.h"

#include "platform/Format.h"

namespace platform {

std::string NumberedName(const std::string& name, int number, bool folder) {
  // The last dot decides: "a.tar.gz" with 2 gives "a.tar (2).gz".
  const size_t dot = folder ? std::string::npos : name.rfind('.');
  const std::string suffix = " (" + std::to_string(number) + ")";
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

FileOpProgress TGXFileOperation::Progress() const {
  // Four separate loads, not one snapshot: while Execute runs, the counts may stem from slightly
  // different moments.
  return {itemsDone_.load(), items_.load(), bytesDone_.load(), bytes_.load()};
}

void TGXFileOperation::Fail(FileOpOutcome& outcome, const std::string& what, const std::string& why) {
  outcome.state = FileOpOutcome::State::Failed;
  // Later failures only mark their own outcome; `outcome.source` must be set before, since the
  // message quotes it.
  if (error_.empty()) error_ = Format("%1 \"%2\": %3", {what, outcome.source, why});
}

}  // namespace platform

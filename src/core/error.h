#pragma once
// A failure as a value: the text that is logged and shown, and the kind of
// failure it is. Code that reacts to a failure branches on the kind; the text
// is for people and may hold anything (a path, a server's own message).
#include <expected>
#include <string>
#include <utility>

namespace launcher {

enum class ErrorKind {
  Other,
  Cancelled,   // the run was asked to stop
  NotFound,    // the server has no such file (HTTP 404)
  Source,      // the update source is down, lacks the manifest or serves a broken one
  SourceGone,  // a local update source that cannot be read (a drive taken away)
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string text;
};

inline std::unexpected<Error> failure(ErrorKind kind, std::string text) {
  return std::unexpected(Error{kind, std::move(text)});
}

}  // namespace launcher

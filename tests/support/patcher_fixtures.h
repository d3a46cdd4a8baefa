#pragma once
// Helpers for the patcher tests: a scratch folder, small files, collected host
// events, and a context wired to them.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages_fwd.h"
#include "patcher/context.h"
#include "patcher/manifest.h"
#include "support/temp_dir.h"

namespace launcher::patcher::test {

using TempDir = launcher::test::TempDir;

void write_file(const std::filesystem::path& p, std::string_view content);
std::string read_file(const std::filesystem::path& p);
std::string sha256_hex(std::string_view data);
std::string zstd_compress(std::string_view data, int level = 3);
// The body a server sends with "Content-Encoding: gzip" (or "deflate": a zlib
// stream), in stored blocks.
std::string gzip_compress(std::string_view data, bool deflate = false);
// The body a server sends with "Content-Encoding: br", in uncompressed
// meta-blocks.
std::string brotli_compress(std::string_view data);
// A plain entry (no compressed copy, no override).
FileEntry file_entry(std::string path, std::uint64_t size, std::string sha256);
// Deterministic pseudo-random bytes.
std::string random_bytes(std::size_t n, unsigned seed);

// Receives every host event sent through its context.
class EventLog {
 public:
  EventLog();
  ~EventLog();
  EventSender sender() const;
  // Drains what arrived so far.
  const std::vector<HostEvent>& events();
  std::vector<std::string> log_lines();
  std::vector<std::string> status_texts();
  bool has_log_line(std::string_view text);

 private:
  EventSender tx_;
  EventReceiver rx_;
  std::vector<HostEvent> seen_;
};

// A context for `game_dir` with the given source and key; events to `log`.
std::shared_ptr<PatcherContext> make_context(EventLog& log, const std::filesystem::path& game_dir, std::string source,
                                             std::string public_key = {});

}  // namespace launcher::patcher::test

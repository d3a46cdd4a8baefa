#pragma once
// Chunk indexes as the launcher gets them: fetched from a web source or read
// from a local source folder, checked against the digest the signed manifest
// gives, and held between the check and the downloads of one update.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "patcher/context.h"
#include "patcher/delta/chunk_tree.h"
#include "patcher/delta/chunking.h"
#include "patcher/manifest.h"

namespace launcher::patcher {

// The index in `bytes` when its SHA-256 is `sha256` (from the signed
// manifest) and it describes a file of `file_size` bytes.
std::expected<ChunkIndex, std::string> verified_chunk_index(std::string_view bytes, std::string_view sha256,
                                                            std::uint64_t file_size);

struct FetchedChunkIndex {
  ChunkIndex index;
  std::uint64_t wire_bytes = 0;  // the body's length
};

// GET `url`, then as verified_chunk_index. The transfer stops at the first
// byte past the length the index's header gives (at most
// chunk_index_size_limit(file_size) before the header is in), and at once
// when the header cannot describe the file. Errors start with "индекс блоков".
// `transient`, when given, tells whether a failure may pass when asked again
// (no answer, a broken transfer, HTTP 408, 429 or 5xx) rather than being the
// mirror's answer (any other status, an index that is wrong or too long);
// `retry_after`, when given, gets the wait a 503 or 429 asks for.
std::expected<FetchedChunkIndex, std::string> fetch_chunk_index(
    const net::HttpClient& http, const std::string& url, std::string_view sha256, std::uint64_t file_size,
    std::chrono::milliseconds stall_timeout, const std::function<bool()>& cancelled, bool* transient = nullptr,
    std::optional<std::chrono::seconds>* retry_after = nullptr);

// The same for a chunk tree's tree file; errors start with "дерево блоков".
std::expected<ChunkTree, std::string> verified_chunk_tree(std::string_view bytes, std::string_view sha256,
                                                          std::uint64_t file_size);
struct FetchedChunkTree {
  ChunkTree tree;
  std::uint64_t wire_bytes = 0;
};
std::expected<FetchedChunkTree, std::string> fetch_chunk_tree(
    const net::HttpClient& http, const std::string& url, std::string_view sha256, std::uint64_t file_size,
    std::chrono::milliseconds stall_timeout, const std::function<bool()>& cancelled, bool* transient = nullptr,
    std::optional<std::chrono::seconds>* retry_after = nullptr);

class ChunkIndexStore;

// The verified index of an entry that has one, from the update source
// `source_text` (a web base or a local folder); nullptr when it cannot be had.
// From a web source, an entry with a chunk tree gets its tree instead (far
// smaller on the wire), put into `store` for the download and given back as
// its span_index.
// An index that a web source answered wrongly, or not at all for a reason
// that asking again would not mend, is marked unusable in `store`.
using ChunkIndexFetch = std::function<std::shared_ptr<const ChunkIndex>(const FileEntry&)>;
ChunkIndexFetch chunk_index_fetch(const PatcherContext& ctx, std::string source_text, std::string base_url,
                                  std::shared_ptr<ChunkIndexStore> store = nullptr);

// What one update run knows of chunk indexes, by their digest: the indexes
// already at hand, up to a memory budget, each taken out once; and those that
// could not be had, which are not asked for again in the same run.
class ChunkIndexStore {
 public:
  explicit ChunkIndexStore(std::size_t budget_bytes = std::size_t{32} << 20) : budget_(budget_bytes) {}
  // False when the budget is spent (the index is then fetched again when needed).
  bool put(const std::string& sha256, std::shared_ptr<const ChunkIndex> index);
  std::shared_ptr<const ChunkIndex> take(const std::string& sha256);
  // The same for chunk trees, by the tree's digest.
  bool put_tree(const std::string& sha256, std::shared_ptr<const ChunkTree> tree);
  std::shared_ptr<const ChunkTree> take_tree(const std::string& sha256);
  // The source answered this index wrongly or not at all.
  void mark_unusable(const std::string& sha256);
  bool unusable(const std::string& sha256);

 private:
  static std::size_t footprint(const ChunkIndex& index);
  static std::size_t footprint(const ChunkTree& tree);
  template <class T>
  bool put_held(std::map<std::string, std::shared_ptr<const T>, std::less<>>& held, const std::string& sha256,
                std::shared_ptr<const T> item);
  template <class T>
  std::shared_ptr<const T> take_held(std::map<std::string, std::shared_ptr<const T>, std::less<>>& held,
                                     const std::string& sha256);
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const ChunkIndex>, std::less<>> held_;
  std::map<std::string, std::shared_ptr<const ChunkTree>, std::less<>> held_trees_;
  std::set<std::string, std::less<>> unusable_;
  std::size_t budget_;
  std::size_t used_ = 0;
};

}  // namespace launcher::patcher

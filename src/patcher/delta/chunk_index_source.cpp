#include "patcher/delta/chunk_index_source.h"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <utility>
#include <system_error>

#include "core/update_source.h"
#include "net/retry_after.h"
#include "patcher/file_location.h"
#include "patcher/hashing.h"
#include "patcher/retry.h"
#include "platform/atomic_file.h"

namespace launcher::patcher {

namespace {

// `bytes` checked against the manifest's digest, then read by `parse`; `what`
// names the file in the errors.
template <class Parse>
auto verified(std::string_view what, std::string_view bytes, std::string_view sha256, Parse parse)
    -> decltype(parse(bytes)) {
  Sha256 h;
  h.update(bytes);
  if (h.finish() != sha256) return std::unexpected(fmt::format("{} не совпадает с подписанным манифестом", what));
  auto parsed = parse(bytes);
  if (!parsed) return std::unexpected(fmt::format("{}: {}", what, parsed.error()));
  return parsed;
}

// How an index file tells its own length: a fixed header, the exact length
// from it, and the most a file of the given size can need before the
// header is in.
struct IndexFileShape {
  std::uint64_t most = 0;
  std::size_t header_size = 0;
  std::function<std::expected<std::uint64_t, std::string>(std::string_view)> length;
};

// GET `url` into memory, not one byte past the length the file's header gives.
std::expected<std::string, std::string> fetch_index_file(const net::HttpClient& http, const std::string& url,
                                                         const IndexFileShape& shape,
                                                         std::chrono::milliseconds stall_timeout,
                                                         const std::function<bool()>& cancelled, bool* transient,
                                                         std::optional<std::chrono::seconds>* retry_after) {
  if (transient) *transient = false;
  if (retry_after) retry_after->reset();
  net::HttpRequest req;
  req.url = url;
  req.total_timeout = std::chrono::milliseconds(0);
  if (stall_timeout.count() > 0) req.stall_timeout = stall_timeout;
  req.cancelled = cancelled;
  // Read as it arrives: the header tells the index's exact length, and not
  // one byte past it (nor past the most the file's size allows before the
  // header is in) is taken.
  const std::uint64_t most = shape.most;
  std::optional<std::uint64_t> length;
  std::string body;
  std::optional<std::string> error;
  auto on_head = [&](const net::HttpResponse& head) {
    if (!head.ok()) {
      error = fmt::format("HTTP {}", head.status);
      if (transient) *transient = busy_status(head.status);
      if (retry_after) *retry_after = net::retry_after_of(head);
      return false;
    }
    if (head.content_length().value_or(0) > most) {
      error = fmt::format("длиннее {} байт", most);
      return false;
    }
    return true;
  };
  bool wrong_body = false;  // stopped by what the body holds, not by the transfer
  auto on_chunk = [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
    auto refuse = [&](std::string text) {
      wrong_body = true;
      return std::optional<std::string>(std::move(text));
    };
    const std::uint64_t bound = length.value_or(most);
    if (chunk.size() > bound - body.size()) return refuse(fmt::format("длиннее {} байт", bound));
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (!length && body.size() >= shape.header_size) {
      auto exact = shape.length(std::string_view(body).substr(0, shape.header_size));
      if (!exact) return refuse(exact.error());
      if (*exact < body.size()) return refuse(fmt::format("длиннее {} байт", *exact));
      length = *exact;
    }
    return std::nullopt;
  };
  auto res = http.send_streamed(req, on_head, on_chunk);
  if (error) return std::unexpected(*error);
  if (!res) {
    if (transient) *transient = !wrong_body && res.error() != net::kCancelledError;
    return std::unexpected(res.error());
  }
  // A body that ends before the length its header gives was cut short.
  if (transient && length && body.size() < *length) *transient = true;
  return body;
}

// GET `url` as an index file of `shape`, then `verify` its bytes: the
// verified file and the body's length. `what` names the file in the errors.
template <class Verify>
auto fetch_verified(std::string_view what, const net::HttpClient& http, const std::string& url,
                    const IndexFileShape& shape, std::chrono::milliseconds stall_timeout,
                    const std::function<bool()>& cancelled, bool* transient,
                    std::optional<std::chrono::seconds>* retry_after, Verify verify)
    -> std::expected<std::pair<typename decltype(verify(std::string_view()))::value_type, std::uint64_t>, std::string> {
  auto body = fetch_index_file(http, url, shape, stall_timeout, cancelled, transient, retry_after);
  if (!body) return std::unexpected(fmt::format("{}: {}", what, body.error()));
  auto file = verify(std::string_view(*body));
  if (!file) return std::unexpected(file.error());
  return std::pair(std::move(*file), static_cast<std::uint64_t>(body->size()));
}

constexpr std::string_view kIndexName = "индекс блоков";
constexpr std::string_view kTreeName = "дерево блоков";

}  // namespace

std::expected<ChunkIndex, std::string> verified_chunk_index(std::string_view bytes, std::string_view sha256,
                                                            std::uint64_t file_size) {
  return verified(kIndexName, bytes, sha256, [&](std::string_view b) { return parse_chunk_index(b, file_size); });
}

std::expected<FetchedChunkIndex, std::string> fetch_chunk_index(const net::HttpClient& http, const std::string& url,
                                                                std::string_view sha256, std::uint64_t file_size,
                                                                std::chrono::milliseconds stall_timeout,
                                                                const std::function<bool()>& cancelled, bool* transient,
                                                                std::optional<std::chrono::seconds>* retry_after) {
  const IndexFileShape shape{chunk_index_size_limit(file_size), kChunkIndexHeaderSize,
                             [file_size](std::string_view header) { return chunk_index_length(header, file_size); }};
  auto got = fetch_verified(kIndexName, http, url, shape, stall_timeout, cancelled, transient, retry_after,
                            [&](std::string_view b) { return verified_chunk_index(b, sha256, file_size); });
  if (!got) return std::unexpected(got.error());
  return FetchedChunkIndex{std::move(got->first), got->second};
}

std::expected<ChunkTree, std::string> verified_chunk_tree(std::string_view bytes, std::string_view sha256,
                                                          std::uint64_t file_size) {
  return verified(kTreeName, bytes, sha256, [&](std::string_view b) { return parse_chunk_tree(b, file_size); });
}

std::expected<FetchedChunkTree, std::string> fetch_chunk_tree(const net::HttpClient& http, const std::string& url,
                                                              std::string_view sha256, std::uint64_t file_size,
                                                              std::chrono::milliseconds stall_timeout,
                                                              const std::function<bool()>& cancelled, bool* transient,
                                                              std::optional<std::chrono::seconds>* retry_after) {
  const IndexFileShape shape{chunk_tree_size_limit(file_size), kChunkTreeHeaderSize,
                             [file_size](std::string_view header) { return chunk_tree_length(header, file_size); }};
  auto got = fetch_verified(kTreeName, http, url, shape, stall_timeout, cancelled, transient, retry_after,
                            [&](std::string_view b) { return verified_chunk_tree(b, sha256, file_size); });
  if (!got) return std::unexpected(got.error());
  return FetchedChunkTree{std::move(got->first), got->second};
}

ChunkIndexFetch chunk_index_fetch(const PatcherContext& ctx, std::string source_text, std::string base_url,
                                  std::shared_ptr<ChunkIndexStore> store) {
  auto source = parse_update_source(source_text);
  if (!source) return [](const FileEntry&) { return std::shared_ptr<const ChunkIndex>(); };
  // After one index could not be had from a web source, no other is asked
  // for: a source that is down or stalls costs the check one wait, not one
  // per file.
  auto given_up = std::make_shared<bool>(false);
  return [&ctx, source = std::move(*source), base_url = std::move(base_url), given_up,
          store = std::move(store)](const FileEntry& e) {
    std::shared_ptr<const ChunkIndex> none;
    if (*given_up) return none;
    if (source.is_remote() && e.chunk_tree_sha256 && !(store && store->unusable(*e.chunk_tree_sha256))) {
      const auto url = remote_file_url(source.location, base_url, e) + std::string(kChunkTreeSuffix);
      bool transient = false;
      auto got = fetch_chunk_tree(
          ctx.http, url, *e.chunk_tree_sha256, e.size, std::chrono::seconds(ctx.config.network.read_timeout_sec),
          [&ctx] { return ctx.cancelled(); }, &transient);
      if (got) {
        auto view = std::make_shared<const ChunkIndex>(span_index(got->tree));
        if (store) store->put_tree(*e.chunk_tree_sha256, std::make_shared<const ChunkTree>(std::move(got->tree)));
        return view;
      }
      if (ctx.cancelled() || transient) {
        *given_up = true;
        return none;
      }
      // A mirror without the tree may still have the index.
      if (store) store->mark_unusable(*e.chunk_tree_sha256);
    }
    if (!e.chunk_index_sha256) return none;
    const auto& digest = *e.chunk_index_sha256;
    if (source.is_remote()) {
      const auto url = remote_file_url(source.location, base_url, e) + std::string(kChunkIndexSuffix);
      bool transient = false;
      auto got = fetch_chunk_index(
          ctx.http, url, digest, e.size, std::chrono::seconds(ctx.config.network.read_timeout_sec),
          [&ctx] { return ctx.cancelled(); }, &transient);
      if (!got) {
        *given_up = true;
        // A passing failure is left to the download, which asks again.
        if (store && !ctx.cancelled() && !transient) store->mark_unusable(digest);
        return none;
      }
      return std::make_shared<const ChunkIndex>(std::move(got->index));
    }
    auto file = local_source_file(source.local_path(), base_url, e);
    if (!file) return none;
    auto path = *file;
    path += std::string(kChunkIndexSuffix);
    std::error_code ec;
    const auto length = std::filesystem::file_size(path, ec);
    if (ec || length > chunk_index_size_limit(e.size)) return none;
    auto bytes = platform::read_file(path);
    if (!bytes) return none;
    auto index = verified_chunk_index(*bytes, digest, e.size);
    return index ? std::make_shared<const ChunkIndex>(std::move(*index)) : none;
  };
}

std::size_t ChunkIndexStore::footprint(const ChunkTree& tree) {
  return sizeof(ChunkTree) + tree.spans.capacity() * sizeof(SpanRecord);
}

std::size_t ChunkIndexStore::footprint(const ChunkIndex& index) {
  return sizeof(ChunkIndex) + index.chunks.capacity() * sizeof(ChunkRecord);
}

template <class T>
bool ChunkIndexStore::put_held(std::map<std::string, std::shared_ptr<const T>, std::less<>>& held,
                               const std::string& sha256, std::shared_ptr<const T> item) {
  if (!item) return false;
  const auto size = footprint(*item);
  std::lock_guard lock(mu_);
  if (held.contains(sha256)) return true;
  if (used_ + size > budget_) return false;
  used_ += size;
  held.emplace(sha256, std::move(item));
  return true;
}

template <class T>
std::shared_ptr<const T> ChunkIndexStore::take_held(std::map<std::string, std::shared_ptr<const T>, std::less<>>& held,
                                                    const std::string& sha256) {
  std::lock_guard lock(mu_);
  const auto it = held.find(sha256);
  if (it == held.end()) return nullptr;
  auto item = std::move(it->second);
  held.erase(it);
  used_ -= std::min(used_, footprint(*item));
  return item;
}

bool ChunkIndexStore::put(const std::string& sha256, std::shared_ptr<const ChunkIndex> index) {
  return put_held(held_, sha256, std::move(index));
}

bool ChunkIndexStore::put_tree(const std::string& sha256, std::shared_ptr<const ChunkTree> tree) {
  return put_held(held_trees_, sha256, std::move(tree));
}

std::shared_ptr<const ChunkIndex> ChunkIndexStore::take(const std::string& sha256) { return take_held(held_, sha256); }

std::shared_ptr<const ChunkTree> ChunkIndexStore::take_tree(const std::string& sha256) {
  return take_held(held_trees_, sha256);
}

void ChunkIndexStore::mark_unusable(const std::string& sha256) {
  std::lock_guard lock(mu_);
  unusable_.insert(sha256);
}

bool ChunkIndexStore::unusable(const std::string& sha256) {
  std::lock_guard lock(mu_);
  return unusable_.contains(sha256);
}

}  // namespace launcher::patcher

/*
 * Checks a published release by reading back what its manifest lists, from a web address or a
 * local folder. The manifest is fetched first, and failure there ends the check; after that,
 * problems with single files are collected and the loop goes on. Each file or companion file is
 * streamed through its own Inspector, which counts, optionally decompresses and hashes the bytes
 * without holding the whole file in memory. A reader shared by both kinds of source feeds the
 * Inspector and asks it to finish; only then are its sizes and digest compared with the manifest.
 */
#include "publish/release_verify.h"
#include "core/errno_text.h"
#include "core/messages.h"
#include "core/stdio_file.h"
#include "core/text.h"

#include <zstd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/update_source.h"
#include "patcher/delta/chunk_tree.h"
#include "patcher/delta/chunking.h"
#include "patcher/file_location.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "patcher/signature.h"
#include "platform/platform.h"

namespace launcher::publish {
using namespace launcher::patcher;
namespace fs = std::filesystem;

namespace {

// Receives a file's bytes, as stored or decompressed, and judges them.
class Inspector {
 public:
  // The limit applies to the bytes after decompression. Without zstd, dctx_ stays null, and feed
  // uses that to pass the bytes straight to consume.
  explicit Inspector(std::uint64_t limit, bool zstd) : limit_(limit) {
    if (zstd) {
      dctx_.reset(ZSTD_createDCtx());
      out_.resize(ZSTD_DStreamOutSize());
    }
  }

  // Error text stops the stream.
  std::optional<std::string> feed(std::span<const std::byte> data) {
    // Counted before decompression, so for a .zst copy raw_ is the compressed size while size_ is
    // the unpacked one.
    raw_ += data.size();
    if (!dctx_) return consume(data);
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    // One input chunk can unpack to far more than out_ holds, so the buffer is reused and each
    // piece goes to consume before the next is produced. That lets the limit stop a small input
    // that expands enormously.
    while (in.pos < in.size) {
      ZSTD_outBuffer out{out_.data(), out_.size(), 0};
      last_ = ZSTD_decompressStream(dctx_.get(), &out, &in);
      if (ZSTD_isError(last_)) return fmt::format("ошибка распаковки: {}", ZSTD_getErrorName(last_));
      if (auto e = consume(std::span<const std::byte>(reinterpret_cast<const std::byte*>(out_.data()), out.pos)))
        return e;
    }
    return std::nullopt;
  }
  std::optional<std::string> finish() const {
    // ZSTD_decompressStream returns 0 once a frame is fully decoded and flushed, so any other last
    // value means the input ended inside a frame.
    if (dctx_ && last_ != 0) return std::string("сжатые данные обрываются внутри кадра");
    return std::nullopt;
  }
  std::uint64_t raw_bytes() const { return raw_; }
  std::uint64_t size() const { return size_; }
  std::string digest() { return sha_.finish(); }

 private:
  std::optional<std::string> consume(std::span<const std::byte> d) {
    // Subtracting keeps the test free of overflow: size_ never passes limit_, so the difference
    // cannot wrap. With limit 100 and 90 bytes taken, a piece of 10 is accepted and one of 11 is
    // refused, neither counted nor hashed.
    if (d.size() > limit_ - size_) return fmt::format("данных больше, чем {} байт", limit_);
    size_ += d.size();
    sha_.update(d);
    return std::nullopt;
  }
  struct DctxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
  };
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx_;
  std::vector<char> out_;
  std::size_t last_ = 0;
  std::uint64_t limit_;
  std::uint64_t raw_ = 0, size_ = 0;
  Sha256 sha_;
};

// Streams one remote or local file into the inspector; error: why it could not be read.
std::optional<std::string> read_into(const UpdateSource& source, const net::HttpClient& http, const std::string& where,
                                     Inspector& insp) {
  if (source.is_remote()) {
    net::HttpRequest req;
    req.url = where;
    req.total_timeout = std::chrono::milliseconds(0);
    std::optional<std::string> status;
    auto res = http.send_streamed(
        req,
        [&](const net::HttpResponse& head) {
          if (!head.ok()) status = "HTTP " + head.status_line();
          return head.ok();
        },
        [&](std::span<const std::byte> chunk) { return insp.feed(chunk); });
    // Tested before res, so that a refused response is reported by its HTTP status rather than by
    // the error of the stream that the header callback stopped.
    if (status) return status;
    if (!res) return res.error();
    return insp.finish();
  }
  std::FILE* f = platform::open_file(where, "rb");
  if (!f) return errno_text(errno);
  const StdioFile guard(f);
  std::vector<std::byte> buf(1 << 20);
  for (;;) {
    const auto n = std::fread(buf.data(), 1, buf.size(), f);
    // Zero means either end of file or a read error; only ferror tells them apart. A short read
    // that still brought bytes is fed first.
    if (n == 0) {
      if (std::ferror(f)) return errno_text(errno);
      break;
    }
    if (auto e = insp.feed(std::span<const std::byte>(buf.data(), n))) return e;
  }
  return insp.finish();
}

}  // namespace

std::expected<ReleaseCheck, std::string> verify_release(std::string_view source_text, std::string_view public_key,
                                                        const net::HttpClient& http) {
  auto source = parse_update_source(source_text);
  if (!source) return std::unexpected(source.error());
  auto [tx, rx] = make_channel<HostEvent>();
  auto manifest = fetch_manifest_from(source_text, public_key, http, tx);
  if (!manifest) return std::unexpected(manifest.error());
  ReleaseCheck check;
  check.manifest = std::move(*manifest);
  // A key of nothing but whitespace counts as no key, so the caller can tell a release that passed
  // with a key from one read without it.
  check.signature_checked = !text::trim(public_key).empty();
  for (const auto& e : check.manifest.files) {
    std::string plain;
    if (source->is_remote()) {
      plain = remote_file_url(source->location, check.manifest.base_url, e);
    } else {
      auto p = local_source_file(source->local_path(), check.manifest.base_url, e);
      if (!p) {
        // The companion names are built from this path, so without it the rest of the entry is
        // skipped too.
        check.problems.push_back(fmt::format("{}: {}", e.path, p.error()));
        continue;
      }
      plain = p->string();
    }
    {
      // The expected size is also the limit. For a 1000-byte entry, a longer file fails while
      // being read, and a 999-byte one reaches the size comparison below.
      Inspector insp(e.size, false);
      if (auto err = read_into(*source, http, plain, insp)) {
        check.problems.push_back(fmt::format("{}: не удалось получить ({})", e.path, *err));
      } else if (insp.size() != e.size) {
        check.problems.push_back(fmt::format("{}: размер {} вместо {}", e.path, insp.size(), e.size));
      } else if (insp.digest() != e.sha256) {
        check.problems.push_back(fmt::format("{}: SHA-256 не совпадает с манифестом", e.path));
      }
    }
    if (e.compressed) {
      const std::string zst = compressed_url_for(plain);
      // The limit and digest are those of the plain file, because the unpacked bytes must equal
      // it. The compressed size is compared only when the manifest gives one.
      Inspector insp(e.size, true);
      if (auto err = read_into(*source, http, zst, insp)) {
        check.problems.push_back(fmt::format("{}.zst: не удалось получить ({})", e.path, *err));
      } else if (e.compressed_size && insp.raw_bytes() != *e.compressed_size) {
        check.problems.push_back(
            fmt::format("{}.zst: размер {} вместо {}", e.path, insp.raw_bytes(), *e.compressed_size));
      } else if (insp.size() != e.size) {
        check.problems.push_back(fmt::format("{}.zst: распакованный размер {} вместо {}", e.path, insp.size(), e.size));
      } else if (insp.digest() != e.sha256) {
        check.problems.push_back(fmt::format("{}.zst: SHA-256 распакованных данных не совпадает с манифестом", e.path));
      }
    }
    if (e.chunk_index_sha256) {
      // The launcher takes only the index whose digest the manifest names.
      Inspector insp(chunk_index_size_limit(e.size), false);
      if (auto err = read_into(*source, http, plain + std::string(kChunkIndexSuffix), insp)) {
        check.problems.push_back(fmt::format("{}{}: не удалось получить ({})", e.path, kChunkIndexSuffix, *err));
      } else if (insp.digest() != *e.chunk_index_sha256) {
        check.problems.push_back(fmt::format("{}{}: SHA-256 не совпадает с манифестом", e.path, kChunkIndexSuffix));
      }
    }
    if (e.chunk_tree_sha256) {
      Inspector tree(chunk_tree_size_limit(e.size), false);
      if (auto err = read_into(*source, http, plain + std::string(kChunkTreeSuffix), tree)) {
        check.problems.push_back(fmt::format("{}{}: не удалось получить ({})", e.path, kChunkTreeSuffix, *err));
      } else if (tree.digest() != *e.chunk_tree_sha256) {
        check.problems.push_back(fmt::format("{}{}: SHA-256 не совпадает с манифестом", e.path, kChunkTreeSuffix));
      }
      // The leaves are checked by the spans they make up, when used; here
      // only that they are there, whole records.
      Inspector leaves((e.size / 256 + 1) * kLeafRecordSize, false);
      if (auto err = read_into(*source, http, plain + std::string(kChunkLeavesSuffix), leaves)) {
        check.problems.push_back(fmt::format("{}{}: не удалось получить ({})", e.path, kChunkLeavesSuffix, *err));
      } else if (leaves.raw_bytes() % kLeafRecordSize != 0) {
        check.problems.push_back(fmt::format("{}{}: неполная запись блока", e.path, kChunkLeavesSuffix));
      }
    }
  }
  // A value is returned even when files failed, so callers must look at problems as well.
  return check;
}

}  // namespace launcher::publish

#include "publish/release_publish.h"

#include <zstd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <random>
#include <system_error>

#include "core/errno_text.h"
#include "core/stdio_file.h"
#include "core/text.h"
#include "core/update_source.h"
#include "core/utf8_path.h"
#include "patcher/delta/chunk_scan.h"
#include "patcher/delta/chunk_tree.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace launcher::publish {
using namespace launcher::patcher;
namespace fs = std::filesystem;

namespace {

using File = StdioFile;

// Writes a file of a release that is still being assembled: nobody reads its
// folder before the folder is complete and renamed into place, so a plain
// write serves (no temporary file, no flush per file).
std::expected<void, std::string> write_release_file(const fs::path& p, std::string_view data) {
  if (auto w = platform::write_file(p, data); !w)
    return std::unexpected(fmt::format("ошибка записи {}: {}", path_to_utf8(p), w.error()));
  return {};
}

// Replaces a file that servers and clients may read at any moment.
std::expected<void, std::string> replace_live_file(const fs::path& p, std::string_view data) {
  if (auto w = platform::write_file_atomic(p, data); !w)
    return std::unexpected(fmt::format("ошибка записи {}: {}", path_to_utf8(p), w.error()));
  return {};
}

// Copies a file while hashing it; returns (size, digest).
std::expected<std::pair<std::uint64_t, std::string>, std::string> copy_and_hash(const fs::path& src,
                                                                                const fs::path& dst) {
  File in(platform::open_file(src, "rb"));
  if (!in) return std::unexpected(fmt::format("не удалось открыть {}: {}", path_to_utf8(src), last_errno_text()));
  File out(platform::open_file(dst, "wb"));
  if (!out) return std::unexpected(fmt::format("не удалось создать {}: {}", path_to_utf8(dst), last_errno_text()));
  std::vector<std::byte> buf(1 << 20);
  Sha256 h;
  std::uint64_t size = 0;
  for (;;) {
    const auto n = std::fread(buf.data(), 1, buf.size(), in.get());
    if (n == 0) {
      if (std::ferror(in.get()))
        return std::unexpected(fmt::format("ошибка чтения {}: {}", path_to_utf8(src), last_errno_text()));
      break;
    }
    if (std::fwrite(buf.data(), 1, n, out.get()) != n)
      return std::unexpected(fmt::format("ошибка записи {}: {}", path_to_utf8(dst), last_errno_text()));
    h.update(std::span<const std::byte>(buf.data(), n));
    size += n;
  }
  std::FILE* raw = out.release();
  if (std::fclose(raw) != 0)
    return std::unexpected(fmt::format("ошибка записи {}: {}", path_to_utf8(dst), last_errno_text()));
  return std::pair{size, h.finish()};
}

// True also when both paths are the same. weakly_canonical resolves links and ".." and accepts a
// tail that does not exist yet, as with an output folder still to be created.
bool is_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const auto a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const auto b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;
    // Compares whole components, not characters: /games/ab is not inside /games/a, though the text
    // begins alike.
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// Removes the chunk tree files an earlier publish left (they would no longer
// match), unless they are game files.
void remove_chunk_tree(const fs::path& game_out, const std::string& manifest_path,
                       const std::map<std::string, std::string>& folded) {
  std::error_code ec;
  for (const auto suffix : {kChunkTreeSuffix, kChunkLeavesSuffix}) {
    const std::string other = manifest_path + std::string(suffix);
    if (!folded.contains(local_file_key(other))) fs::remove(game_out / path_from_utf8(other), ec);
  }
}

// Writes the chunk tree of a large file (its tree and leaves files) beside
// its copy and names the tree's digest in the entry, unless either name is
// another game file's name.
std::expected<void, std::string> publish_chunk_tree(const fs::path& src, const fs::path& game_out,
                                                    const std::string& manifest_path,
                                                    const std::map<std::string, std::string>& folded, FileEntry& e) {
  const std::string tree_path = manifest_path + std::string(kChunkTreeSuffix);
  const std::string leaves_path = manifest_path + std::string(kChunkLeavesSuffix);
  if (folded.contains(local_file_key(tree_path)) || folded.contains(local_file_key(leaves_path))) return {};
  auto built = tree_file(src);
  if (!built) return std::unexpected(fmt::format("ошибка чтения {}: {}", path_to_utf8(src), built.error()));
  if (built->tree.file_size != e.size)
    return std::unexpected(fmt::format("файл {} изменился во время публикации", path_to_utf8(src)));
  const std::string tree = serialize_chunk_tree(built->tree);
  if (auto w = write_release_file(game_out / path_from_utf8(leaves_path), serialize_leaves(built->leaves)); !w)
    return w;
  if (auto w = write_release_file(game_out / path_from_utf8(tree_path), tree); !w) return w;
  Sha256 h;
  h.update(std::string_view(tree));
  e.chunk_tree_sha256 = h.finish();
  return {};
}

// Writes the chunk index of a large file beside its copy and names its digest
// in the entry; true when one was written. A file whose index name is another
// game file's name gets none.
std::expected<bool, std::string> publish_chunk_index(const PublishOptions& o, const fs::path& src,
                                                     const fs::path& game_out, const std::string& manifest_path,
                                                     const std::map<std::string, std::string>& folded, FileEntry& e) {
  const std::string index_path = manifest_path + std::string(kChunkIndexSuffix);
  const fs::path out = game_out / path_from_utf8(index_path);
  const bool collides = folded.contains(local_file_key(index_path));
  std::error_code ec;
  if (o.chunk_index_min_size == 0 || e.size < o.chunk_index_min_size || collides) {
    // An index left by an earlier publish would no longer match.
    if (!collides) fs::remove(out, ec);
    remove_chunk_tree(game_out, manifest_path, folded);
    return false;
  }
  auto index = index_file(src);
  if (!index) return std::unexpected(fmt::format("ошибка чтения {}: {}", path_to_utf8(src), index.error()));
  if (index->file_size != e.size)
    return std::unexpected(fmt::format("файл {} изменился во время публикации", path_to_utf8(src)));
  const std::string bytes = serialize_chunk_index(*index);
  if (auto w = write_release_file(out, bytes); !w) return std::unexpected(w.error());
  Sha256 h;
  h.update(std::string_view(bytes));
  e.chunk_index_sha256 = h.finish();
  if (!o.chunk_tree) {
    remove_chunk_tree(game_out, manifest_path, folded);
    return true;
  }
  if (auto tree = publish_chunk_tree(src, game_out, manifest_path, folded, e); !tree)
    return std::unexpected(tree.error());
  return true;
}

std::string random_hex(std::size_t bytes) {
  std::random_device rd;
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", rd() & 0xFFu);
  return out;
}

// Replaces `to` by a hard link to `from`; false (and `to` as it was) when the
// file system cannot link.
bool link_over(const fs::path& from, const fs::path& to) {
  fs::path tmp = to;
  tmp += ".link";
  std::error_code ec;
  fs::remove(tmp, ec);
  fs::create_hard_link(from, tmp, ec);
  if (ec) return false;
  fs::rename(tmp, to, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

// The folder of the release folder whose files a manifest's base_url names,
// when it names one of this folder (the game folder for an empty one).
std::optional<fs::path> live_release_dir(const fs::path& out_dir, std::string_view base_url) {
  const auto base = text::trim(base_url);
  if (base.empty()) return out_dir / "game";
  const std::string prefix = std::string(kReleaseStore) + "/";
  if (!base.starts_with(prefix) || base.find("..") != std::string_view::npos) return std::nullopt;
  return out_dir / path_from_utf8(base);
}

constexpr std::string_view kHistoryName = "published.txt";

std::vector<std::string> release_history(const fs::path& store) {
  std::vector<std::string> ids;
  auto text = platform::read_file(store / std::string(kHistoryName));
  if (!text) return ids;
  std::size_t start = 0;
  while (start < text->size()) {
    auto end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    if (end > start) ids.emplace_back(text->substr(start, end - start));
    start = end + 1;
  }
  return ids;
}

std::expected<void, std::string> append_release_history(const fs::path& store, const std::string& id) {
  auto ids = release_history(store);
  if (!ids.empty() && ids.back() == id) return {};
  std::string text;
  for (const auto& i : ids) text += i + "\n";
  text += id + "\n";
  if (auto w = replace_live_file(store / std::string(kHistoryName), text); !w) return std::unexpected(w.error());
  return {};
}

}  // namespace

std::expected<std::size_t, std::string> prune_releases(const fs::path& out_dir, std::size_t keep) {
  const fs::path store = out_dir / std::string(kReleaseStore);
  auto ids = release_history(store);
  std::set<std::string> kept;
  for (auto it = ids.rbegin(); it != ids.rend() && kept.size() < std::max<std::size_t>(keep, 1); ++it) kept.insert(*it);
  // The live release is kept whatever the history says.
  if (auto live = platform::read_file(out_dir / "game" / "manifest.json")) {
    if (auto m = parse_manifest(*live)) {
      const auto base = text::trim(m->base_url);
      const auto slash = base.rfind('/');
      if (slash != std::string_view::npos) kept.emplace(base.substr(slash + 1));
    }
  }
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (name == kHistoryName || kept.contains(name)) continue;
    fs::remove_all(it->path(), ec);
    if (ec) return std::unexpected(fmt::format("не удалось удалить {}: {}", path_to_utf8(it->path()), ec.message()));
    ++removed;
  }
  if (ec) return std::unexpected(fmt::format("не удалось прочитать {}: {}", path_to_utf8(store), ec.message()));
  // Game files of a release laid out before releases were kept apart.
  for (fs::directory_iterator it(out_dir / "game", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (name == "manifest.json" || name == "manifest.sig" || name.starts_with("manifest.json.tmp") ||
        name.starts_with("manifest.sig.tmp"))
      continue;
    fs::remove_all(it->path(), ec);
    if (ec) return std::unexpected(fmt::format("не удалось удалить {}: {}", path_to_utf8(it->path()), ec.message()));
  }
  std::vector<std::string> rest;
  for (const auto& id : ids)
    if (kept.contains(id)) rest.push_back(id);
  std::string text;
  for (const auto& id : rest) text += id + "\n";
  if (auto w = replace_live_file(store / std::string(kHistoryName), text); !w) return std::unexpected(w.error());
  return removed;
}

namespace {}  // namespace

std::optional<std::string> release_name_problem(std::string_view seg) {
  if (seg.empty()) return "пустое имя";
  if (!text::valid_utf8(seg)) return "имя не в кодировке UTF-8";
  for (const char ch : seg) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
      return fmt::format("недопустимый в Windows символ (код {})", static_cast<unsigned>(c));
  }
  if (seg.back() == '.' || seg.back() == ' ') return "имя оканчивается точкой или пробелом";
  std::string stem = text::to_lower_ascii(seg.substr(0, seg.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const std::set<std::string> kReserved = {"con", "prn", "aux", "nul"};
  if (kReserved.contains(stem) ||
      (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9'))
    return "зарезервированное имя устройства Windows";
  if (is_stale_temp_name(seg)) return "имя временного файла загрузки (.download, .download.zst)";
  return std::nullopt;
}

std::expected<std::uint64_t, std::string> compress_file_zstd(const fs::path& src, const fs::path& dst, int level) {
  File in(platform::open_file(src, "rb"));
  if (!in) return std::unexpected(fmt::format("не удалось открыть {}: {}", path_to_utf8(src), last_errno_text()));
  File out(platform::open_file(dst, "wb"));
  if (!out) return std::unexpected(fmt::format("не удалось создать {}: {}", path_to_utf8(dst), last_errno_text()));
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx) return std::unexpected(std::string("не удалось создать контекст Zstd"));
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  std::vector<char> inbuf(ZSTD_CStreamInSize()), outbuf(ZSTD_CStreamOutSize());
  std::uint64_t written = 0;
  for (;;) {
    const auto n = std::fread(inbuf.data(), 1, inbuf.size(), in.get());
    if (n == 0 && std::ferror(in.get()))
      return std::unexpected(fmt::format("ошибка чтения {}: {}", path_to_utf8(src), last_errno_text()));
    const bool last = n < inbuf.size();
    const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer input{inbuf.data(), n, 0};
    bool finished = false;
    while (!finished) {
      ZSTD_outBuffer output{outbuf.data(), outbuf.size(), 0};
      const size_t remaining = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
      if (ZSTD_isError(remaining))
        return std::unexpected(fmt::format("ошибка сжатия: {}", ZSTD_getErrorName(remaining)));
      if (std::fwrite(outbuf.data(), 1, output.pos, out.get()) != output.pos)
        return std::unexpected(fmt::format("ошибка записи {}: {}", path_to_utf8(dst), last_errno_text()));
      written += output.pos;
      finished = last ? (remaining == 0) : (input.pos == input.size);
    }
    if (last) break;
  }
  std::FILE* raw = out.release();
  if (std::fclose(raw) != 0)
    return std::unexpected(fmt::format("ошибка записи {}: {}", path_to_utf8(dst), last_errno_text()));
  return written;
}

// Picks the number of the new release. A request for the next number wins over an explicit one:
// after 7 it gives 8, and with nothing published it gives 1. An explicit number must be above the
// published one, so 7 after 7 is refused.
std::expected<std::optional<std::uint64_t>, std::string> choose_release_sequence(
    std::optional<std::uint64_t> requested, bool next, std::optional<std::uint64_t> published) {
  if (next) {
    const std::uint64_t base = published.value_or(0);
    // Adding 1 to the largest value would wrap round to 0, below every published number.
    if (base == UINT64_MAX) return std::unexpected(std::string("номер выпуска достиг предела"));
    return base + 1;
  }
  // An empty optional here is a success, not an error: the release then carries no number.
  if (!requested) return std::optional<std::uint64_t>();
  if (published && *requested <= *published)
    return std::unexpected(fmt::format("номер выпуска {} не больше уже опубликованного ({})", *requested, *published));
  return requested;
}

std::expected<PublishSummary, std::string> publish_release(const PublishOptions& o, const SigningKey& key) {
  std::error_code ec;
  if (!fs::is_directory(o.game_dir, ec))
    return std::unexpected(fmt::format("папка игры {} не найдена", path_to_utf8(o.game_dir)));
  if (is_inside(o.out_dir, o.game_dir))
    return std::unexpected(fmt::format("папка релиза {} не может лежать внутри папки игры {}", path_to_utf8(o.out_dir),
                                       path_to_utf8(o.game_dir)));

  // Collect the files; refuse anything a player's Windows could not hold.
  std::map<std::string, fs::path> files;      // manifest path -> source file, byte order
  std::map<std::string, std::string> folded;  // case-folded path -> path
  fs::recursive_directory_iterator it(o.game_dir, ec), end;
  if (ec) return std::unexpected(fmt::format("не удалось прочитать {}: {}", path_to_utf8(o.game_dir), ec.message()));
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format("не удалось прочитать {}: {}", path_to_utf8(o.game_dir), ec.message()));
    const auto& p = it->path();
    const auto rel = p.lexically_relative(o.game_dir);
    std::string manifest_path;
    for (const auto& part : rel) {
      const auto seg = path_to_utf8(part);
      if (auto problem = release_name_problem(seg))
        return std::unexpected(fmt::format("недопустимое имя '{}': {}", path_to_utf8(rel), *problem));
      if (!manifest_path.empty()) manifest_path += '/';
      manifest_path += seg;
    }
    const auto st = it->symlink_status(ec);
    if (ec) return std::unexpected(fmt::format("не удалось прочитать {}: {}", path_to_utf8(p), ec.message()));
    if (fs::is_symlink(st)) return std::unexpected(fmt::format("ссылки не поддерживаются: {}", path_to_utf8(rel)));
    // Windows folds letter case: two names that differ only in case are one.
    if (auto [f, fresh] = folded.emplace(local_file_key(manifest_path), manifest_path); !fresh)
      return std::unexpected(
          fmt::format("имена различаются только регистром букв: '{}' и '{}'", f->second, manifest_path));
    // A folder the launcher has updated holds its lock file: not a game file.
    if (is_folder_lock_path(manifest_path)) {
      if (fs::is_regular_file(st) && manifest_path.find('/') == std::string::npos) continue;
      return std::unexpected(fmt::format("имя '{}' занято файлом блокировки обновлений лаунчера", manifest_path));
    }
    if (fs::is_directory(st)) continue;
    // The release's own documents live in the same folder as the game files.
    if (const auto lower = text::to_lower_ascii(manifest_path); lower == "manifest.json" || lower == "manifest.sig")
      return std::unexpected(fmt::format("имя '{}' занято манифестом релиза", manifest_path));
    if (!fs::is_regular_file(st))
      return std::unexpected(fmt::format("не обычный файл (устройство, канал или сокет): {}", path_to_utf8(rel)));
    if (auto clean = sanitize_manifest_path(manifest_path); !clean || *clean != manifest_path)
      return std::unexpected(fmt::format("недопустимый путь '{}'", manifest_path));
    files.emplace(manifest_path, p);
  }

  const fs::path game_out = o.out_dir / "game";
  const fs::path store = o.out_dir / std::string(kReleaseStore);
  std::optional<Manifest> live;
  if (auto old = platform::read_file(game_out / "manifest.json")) {
    if (auto parsed = parse_manifest(*old)) live = std::move(*parsed);
  }
  auto sequence =
      choose_release_sequence(o.release_sequence, o.next_sequence, live ? live->release_sequence : std::nullopt);
  if (!sequence) return std::unexpected(sequence.error());
  for (const auto& dir : {game_out, store}) {
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("не удалось создать {}: {}", path_to_utf8(dir), ec.message()));
  }
  // The new release is written beside the live one, which clients may be
  // reading all the while; it is named by its content once complete.
  const fs::path incoming = store / fmt::format(".incoming-{}", random_hex(8));
  fs::create_directories(incoming, ec);
  if (ec) return std::unexpected(fmt::format("не удалось создать {}: {}", path_to_utf8(incoming), ec.message()));
  struct DropIncoming {
    const fs::path& dir;
    bool keep = false;
    ~DropIncoming() {
      std::error_code ignored;
      if (!keep) fs::remove_all(dir, ignored);
    }
  } drop{incoming};
  const std::optional<fs::path> live_dir = live ? live_release_dir(o.out_dir, live->base_url) : std::nullopt;
  std::map<std::string, const FileEntry*> live_entries;
  if (live)
    for (const auto& e : live->files) live_entries.emplace(e.path, &e);

  PublishSummary summary;
  summary.manifest.version = o.version;
  summary.manifest.mandatory_update = o.mandatory;
  summary.manifest.release_sequence = *sequence;
  summary.manifest.expires_unix_sec = o.expires_unix_sec;
  for (const auto& [manifest_path, src] : files) {
    const fs::path dst = incoming / path_from_utf8(manifest_path);
    fs::create_directories(dst.parent_path(), ec);
    if (ec)
      return std::unexpected(fmt::format("не удалось создать {}: {}", path_to_utf8(dst.parent_path()), ec.message()));
    auto copied = copy_and_hash(src, dst);
    if (!copied) return std::unexpected(copied.error());
    FileEntry e;
    e.path = manifest_path;
    e.size = copied->first;
    e.sha256 = copied->second;
    summary.total_bytes += e.size;
    // An unchanged file shares the live release's copies (its .zst copy is
    // not made again); a live copy of another size is left alone.
    const FileEntry* same = nullptr;
    if (auto live_entry = live_entries.find(manifest_path); live_entry != live_entries.end() && live_dir &&
                                                            live_entry->second->size == e.size &&
                                                            live_entry->second->sha256 == e.sha256) {
      const auto live_file = *live_dir / path_from_utf8(manifest_path);
      std::error_code size_ec;
      if (fs::file_size(live_file, size_ec) == e.size && !size_ec) {
        same = live_entry->second;
        link_over(live_file, dst);
      }
    }
    // A file that already ends in ".zst", or whose ".zst" name is another game
    // file, keeps no compressed copy: the names would collide.
    const std::string zst_path = manifest_path + ".zst";
    const bool can_compress =
        o.compress && !manifest_path.ends_with(".zst") && !folded.contains(local_file_key(zst_path));
    const fs::path zst = incoming / path_from_utf8(zst_path);
    if (can_compress && same && same->compressed && same->compressed_size &&
        link_over(*live_dir / path_from_utf8(zst_path), zst) && fs::file_size(zst, ec) == *same->compressed_size) {
      e.compressed = true;
      e.compressed_size = same->compressed_size;
      ++summary.compressed_files;
    } else if (can_compress) {
      fs::remove(zst, ec);
      auto csize = compress_file_zstd(src, zst, o.compression_level);
      if (!csize) return std::unexpected(csize.error());
      if (*csize < e.size) {
        e.compressed = true;
        e.compressed_size = *csize;
        ++summary.compressed_files;
      } else {
        fs::remove(zst, ec);
      }
    }
    auto indexed = publish_chunk_index(o, src, incoming, manifest_path, folded, e);
    if (!indexed) return std::unexpected(indexed.error());
    if (*indexed) ++summary.indexed_files;
    summary.manifest.files.push_back(std::move(e));
  }

  // Files and chunk indexes are in place under their release's name before
  // the manifest that names them is: a client holding the old manifest still
  // finds every file of the old release, one that has the new finds the new.
  Sha256 content;
  content.update(std::string_view(serialize_manifest(summary.manifest)));
  summary.release_id = content.finish().substr(0, 16);
  const fs::path release_dir = store / summary.release_id;
  if (fs::exists(release_dir, ec)) {
    // The same content published again: the release is there already.
  } else {
    fs::rename(incoming, release_dir, ec);
    if (ec) return std::unexpected(fmt::format("не удалось записать {}: {}", path_to_utf8(release_dir), ec.message()));
    drop.keep = true;
  }
  const std::string folder = std::string(kReleaseStore) + "/" + summary.release_id;
  summary.manifest.base_url = o.base_url.empty() ? folder : join_url(o.base_url, folder);
  if (auto w = append_release_history(store, summary.release_id); !w) return std::unexpected(w.error());

  const std::string manifest_text = serialize_manifest(summary.manifest);
  if (auto w = replace_live_file(game_out / "manifest.sig", sign_base64(key, manifest_text) + "\n"); !w)
    return std::unexpected(w.error());
  if (auto w = replace_live_file(game_out / "manifest.json", manifest_text); !w) return std::unexpected(w.error());
  if (auto w = replace_live_file(o.out_dir / "health", "ok\n"); !w) return std::unexpected(w.error());
  if (o.keep) {
    auto pruned = prune_releases(o.out_dir, *o.keep);
    if (!pruned) return std::unexpected(pruned.error());
    summary.pruned = *pruned;
  }
  return summary;
}

}  // namespace launcher::publish

#include "patcher/file_task.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "core/i18n.h"
#include "core/update_source.h"
#include "core/utf8_path.h"
#include "net/source_label.h"
#include "patcher/delta/delta_download.h"
#include "patcher/file_location.h"
#include "patcher/install_paths.h"
#include "patcher/local_copy.h"
#include "patcher/partial_download.h"
#include "patcher/replace_target.h"
#include "patcher/retry.h"
#include "patcher/temp_transfer.h"
#include "patcher/zstd_file.h"
#include "platform/platform.h"
#include "platform/safe_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

std::string different_content_text(std::string_view source_label, std::string_view got,
                                   std::string_view expected) {
  return fmt::format("источник {} отдаёт другое содержимое файла: дважды получен SHA256 {} вместо {}", source_label,
                     got, expected);
}

namespace {

class FileTask {
 public:
  FileTask(const PatcherContext& ctx, const FileEntry& entry, const FileTaskShared& shared)
      : ctx_(ctx),
        entry_(entry),
        shared_(shared),
        source_text_(shared.source ? shared.source->get() : ctx.source()),
        label_(shared.source && source_text_ != ctx.source()
                   ? net::source_label(source_text_, ctx.mirrors, shared.language)
                   : shared.source_label) {}

  // The source this task fetches from.
  const std::string& source() const { return source_text_; }

  FileOutcome run() {
    const std::string& source_text = source_text_;
    ctx_.send(ev::FileStarted{entry_.path, label_});
    auto target = resolve_local_path(ctx_.game_dir(), entry_.path);
    if (!target) return fatal(target.error());
    // A folder of the path that another account has made a link (to a folder
    // of the player's elsewhere) is not written through.
    if (auto link = foreign_link_on_the_way()) return failed(*link);
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    // No file can be renamed over a folder: this file fails on its own, by
    // name, and the other files go on.
    if (fs::is_directory(fs::symlink_status(*target, ec)))
      return failed(fmt::format("Ошибка замены файла {}: на месте файла находится папка", target->string()));
    plain_ = temp_path_for(*target, false);
    comp_ = temp_path_for(*target, entry_.compressed);
    // Links, FIFOs and devices at the temporary names are stale temporaries,
    // removed before anything is opened there.
    for (const auto& temp : {plain_, comp_}) {
      (void)platform::remove_unless_regular(temp);
      (void)platform::remove_unless_regular(resume_record_path_for(temp));
    }

    Attempts attempts(3, [this] { return stopped(); });
    for (;;) {
      if (stopped()) {
        // A pause: what has arrived stays for the next run to resume.
        keep_resumable_partials();
        return fatal(std::string(kCancelledMessage));
      }
      attempt_bytes_ = 0;
      delta_digest_.reset();
      retry_after_.reset();
      Sha256 digest;
      auto fetched = fetch(source_text, digest);
      if (out_of_space_) return out_of_space(fetched ? std::string() : fetched.error());
      if (!fetched) {
        rollback();
        // A transfer stopped by the cancel flag or by the scheduler is no
        // failed attempt: the top of the loop ends the task.
        if (stopped()) continue;
        if (!attempts.fail()) {
          // A transfer that broke off brought right bytes so far: a later
          // cycle or run resumes them. Bytes past the file's length prove
          // the copy wrong.
          if (fetched.error() == too_much_data_text(entry_.size) ||
              fetched.error() == too_much_data_text(compressed_limit()))
            remove_temp_files({plain_, comp_});
          else
            keep_resumable_partials();
          return failed(fetched.error());
        }
        ctx_.log_line(attempts.failure_line(entry_.path, fetched.error()));
        const auto wait = attempts.next_wait(shared_.retry_unit, retry_after_);
        if (wait.asked)
          ctx_.log_line(fmt::format("Сервер просит повторить через {} с: {}", retry_after_->count(), entry_.path));
        attempts.pause(wait.length);
        continue;
      }
      if (*fetched) {
        const i18n::Vars unpacking{{"server", label_}, {"path", entry_.path}};
        ctx_.send(ev::StatusText{i18n::translate(shared_.language, "launcherDecompressingStatus", unpacking),
                                 "launcherDecompressingStatus", unpacking});
        std::expected<void, std::string> unpacked;
        // The plain file is written afresh from the compressed copy.
        forget_resume_record(plain_);
        try {
          unpacked = decompress_zstd_file(comp_, plain_, entry_.size, &digest, [this] { return stopped(); },
                                          &out_of_space_);
        } catch (const std::exception& ex) {
          return fatal(fmt::format("Ошибка потока распаковки: {}", ex.what()));
        }
        if (unpacked) {
          // The whole unpacked file outlives a restart: the next run checks
          // its digest and installs it without fetching it again.
          (void)write_resume_record(plain_, resume_record_for(entry_, false));
          remove_temp_files({comp_});
        } else {
          if (stopped()) continue;
          if (out_of_space_) return out_of_space(unpacked.error());
          ctx_.log_line(fmt::format("Ошибка распаковки {}: {}", entry_.path, unpacked.error()));
          remove_temp_files({plain_, comp_});
          rollback();
          if (!attempts.fail())
            return failed(fmt::format("не удалось распаковать после 3 попыток: {}", unpacked.error()));
          attempts.pause(shared_.verify_retry_pause);
          continue;
        }
      }
      if (const auto got = delta_digest_ ? *delta_digest_ : digest.finish(); got != entry_.sha256) {
        remove_temp_files({plain_, comp_});
        rollback();
        // The same wrong bytes twice are no accident of the network: every
        // further attempt would bring them again.
        if (wrong_digests_.contains(got)) {
          const auto message = different_content_text(label_, got, entry_.sha256);
          ctx_.log_line(fmt::format("Ошибка хеша {}: {}", entry_.path, message));
          return FileOutcome{FileOutcomeKind::GivenUp, entry_, message};
        }
        wrong_digests_.insert(got);
        ctx_.log_line(fmt::format("Ошибка хеша {}: повтор...", entry_.path));
        if (!attempts.fail()) return failed("ошибка хеша (SHA256) после 3 попыток");
        attempts.pause(shared_.verify_retry_pause);
        continue;
      }
      if (auto replaced = replace_target(ctx_, plain_, *target); !replaced) return fatal(replaced.error());
      if (shared_.verified) {
        if (const auto st = platform::file_stat(*target); st && st->size == entry_.size)
          shared_.verified->add({entry_.path, *target, entry_.size, st->modified_unix_sec, entry_.sha256});
      }
      forget_resume_record(plain_);
      if (entry_.compressed) remove_temp_files({comp_});
      ctx_.send(ev::FileFinished{entry_.path});
      const auto done = shared_.files_done ? shared_.files_done->fetch_add(1) + 1 : 0;
      ctx_.send(ev::FilesCount{done, shared_.files_total});
      return FileOutcome{FileOutcomeKind::Done, entry_, {}};
    }
  }

 private:
  bool stopped() const { return ctx_.cancelled() || shared_.stop.stop_requested(); }

  FileOutcome fatal(std::string message) const { return FileOutcome{FileOutcomeKind::Fatal, entry_, std::move(message)}; }
  FileOutcome failed(std::string message) const {
    return FileOutcome{FileOutcomeKind::Failed, entry_, std::move(message)};
  }
  // Nothing more is written: the temporary files stay for a later resume.
  FileOutcome out_of_space(const std::string& error) {
    rollback();
    ctx_.log_line(fmt::format("Ошибка записи {}: {}", entry_.path, error));
    return FileOutcome{FileOutcomeKind::OutOfSpace, entry_, error};
  }

  void rollback() { shared_.progress->subtract(attempt_bytes_.exchange(0)); }

  // Keeps each temporary file whose record names this very file and copy;
  // one without such a record could never be resumed and goes.
  void keep_resumable_partials() const {
    for (const auto& temp : {plain_, comp_}) {
      const bool compressed_copy = entry_.compressed && temp == comp_;
      const auto record = read_resume_record(temp);
      if (!record || *record != resume_record_for(entry_, compressed_copy)) remove_temp_files({temp});
    }
  }

  static void forget_resume_record(const fs::path& temp) {
    std::error_code ec;
    fs::remove(resume_record_path_for(temp), ec);
  }

  TransferContext transfer_context() {
    TransferContext tc;
    tc.http = &ctx_.http;
    tc.events = ctx_.events;
    tc.manifest_path = entry_.path;
    tc.progress = shared_.progress.get();
    tc.attempt_bytes = &attempt_bytes_;
    tc.cancelled = [this] { return stopped(); };
    tc.stall_timeout = std::chrono::seconds(ctx_.config.network.read_timeout_sec);
    tc.limiter = shared_.limiter.get();
    tc.out_of_space = &out_of_space_;
    tc.retry_after = &retry_after_;
    return tc;
  }

  std::uint64_t compressed_limit() const {
    return compressed_size_limit(entry_.size, entry_.compressed_size.value_or(0));
  }

  // The message for a link to a folder that another account owns on the way
  // from the game folder to the file; none when there is none.
  std::optional<std::string> foreign_link_on_the_way() const {
    auto clean = sanitize_manifest_path(entry_.path);
    if (!clean) return std::nullopt;
    const auto folder = path_from_utf8(*clean).parent_path();
    const auto link = platform::foreign_folder_link(ctx_.game_dir(), folder);
    if (!link) return std::nullopt;
    return fmt::format("Папка {} — ссылка, созданная другой учётной записью; файл {} через неё не записывается",
                       path_to_utf8(*link), entry_.path);
  }

  // An unpacked copy that an earlier run finished but did not put in place:
  // its record names this very file, and it has the manifest's length.
  bool kept_whole_unpacked() const {
    if (!entry_.compressed || entry_.size == 0) return false;
    const auto record = read_resume_record(plain_);
    return record && *record == resume_record_for(entry_, false) &&
           platform::regular_file_length(plain_) == entry_.size;
  }

  // Fetches into a temporary file; true when the compressed copy was fetched.
  std::expected<bool, std::string> fetch(const std::string& source_text, Sha256& digest) {
    auto source = parse_update_source(source_text);
    if (!source) return std::unexpected(source.error());
    if (kept_whole_unpacked()) {
      ctx_.log_line(fmt::format("Распакованный файл {} уже на диске, проверяется без загрузки", entry_.path));
      auto tc = transfer_context();
      // A complete file is taken as it is, without a request.
      if (auto kept = download_to_temp(tc, std::string(), plain_, entry_.size, entry_.size, &digest); !kept)
        return std::unexpected(std::move(kept.error().text));
      // Counted at its full length, as a resumed transfer counts what it keeps.
      plan_wire_bytes(entry_.size);
      return false;
    }
    if (source->is_remote()) return fetch_remote(source->location, digest);
    return fetch_local(source->local_path(), digest);
  }

  // The phase total planned this file at its download size; `wire_bytes` is
  // what this attempt transfers instead.
  void plan_wire_bytes(std::uint64_t wire_bytes) {
    const auto correction = static_cast<std::int64_t>(wire_bytes) - static_cast<std::int64_t>(download_size(entry_));
    shared_.progress->adjust_total(correction - total_correction_);
    total_correction_ = correction;
  }
  // The same after the transfer, from the fetched file; a changed total is
  // published at once, as the transfer's closing report.
  void plan_file_length(const fs::path& fetched) {
    std::error_code ec;
    const auto length = fs::file_size(fetched, ec);
    if (ec) return;
    const auto before = total_correction_;
    plan_wire_bytes(length);
    if (total_correction_ != before)
      report_progress(*shared_.progress, ctx_.events, entry_.path, std::max<std::uint64_t>(length, 1),
                      std::max<std::uint64_t>(length, 1), 0.0);
  }

  std::expected<bool, std::string> fetch_remote(const std::string& base, Sha256& digest) {
    auto tc = transfer_context();
    const std::string url = remote_file_url(base, shared_.base_url, entry_);
    if ((entry_.chunk_index_sha256 || entry_.chunk_tree_sha256) && !delta_given_up_) {
      const auto delta = fetch_delta(tc, url, base);
      // A full disk is no reason to fetch the whole file instead.
      if (out_of_space_) return std::unexpected(std::string("нет места на диске"));
      switch (delta) {
        case DeltaOutcome::Done:
          return false;
        case DeltaOutcome::Cancelled:
          return std::unexpected(std::string(kCancelledMessage));
        case DeltaOutcome::Retry:
          return std::unexpected(delta_retry_text_);
        case DeltaOutcome::Fallback:
        case DeltaOutcome::NotTried:
          break;
      }
    }
    if (entry_.compressed) {
      const auto expected = entry_.compressed_size.value_or(entry_.size);
      tc.resume_record = resume_record_for(entry_, true);
      auto got = download_to_temp(tc, compressed_url_for(url), comp_, expected, compressed_limit());
      if (got) {
        plan_file_length(comp_);
        return true;
      }
      if (got.error().kind != ErrorKind::NotFound) return std::unexpected(std::move(got.error().text));
      ctx_.log_line(fmt::format("Сжатый файл не найден, используем обычный: {}", entry_.path));
      plan_wire_bytes(entry_.size);
    }
    tc.resume_record = resume_record_for(entry_, false);
    auto got = download_to_temp(tc, url, plain_, entry_.size, entry_.size, &digest);
    if (!got) return std::unexpected(std::move(got.error().text));
    return false;
  }

  // Only the chunks an old copy lacks, when the entry has a chunk index and
  // something is on disk; any problem leaves the whole-file path to do its work.
  DeltaOutcome fetch_delta(const TransferContext& tc, const std::string& url, const std::string& mirror) {
    const auto target = resolve_local_path(ctx_.game_dir(), entry_.path);
    if (!target) return DeltaOutcome::NotTried;
    // A mirror that answered a single range with the whole file serves no ranges.
    if (shared_.range_support && shared_.range_support->per_request(mirror) == 0) return DeltaOutcome::NotTried;
    DeltaJob job;
    TransferContext delta_tc = tc;
    delta_tc.resume_record = resume_record_for(entry_, false);
    job.file_url = url;
    if (entry_.chunk_index_sha256) {
      job.index_url = url + std::string(kChunkIndexSuffix);
      job.index_sha256 = *entry_.chunk_index_sha256;
      // An index the check already fetched costs nothing more.
      if (shared_.chunk_indexes && !shared_.chunk_indexes->unusable(job.index_sha256))
        job.index = shared_.chunk_indexes->take(job.index_sha256);
    }
    if (!job.index && entry_.chunk_tree_sha256) {
      // The finer tree, when there is one: only the leaves of the spans the
      // old copy lacks are fetched.
      job.tree_url = url + std::string(kChunkTreeSuffix);
      job.leaves_url = url + std::string(kChunkLeavesSuffix);
      job.tree_sha256 = *entry_.chunk_tree_sha256;
      job.index_sha256 = job.tree_sha256;
      if (shared_.chunk_indexes) job.tree = shared_.chunk_indexes->take_tree(job.tree_sha256);
      // A mirror that lacks the tree may still have the index.
      if (shared_.chunk_indexes && shared_.chunk_indexes->unusable(job.tree_sha256) && entry_.chunk_index_sha256) {
        job.tree_sha256.clear();
        job.tree = nullptr;
        job.index_sha256 = *entry_.chunk_index_sha256;
      }
    }
    // An index this run could not have before is not asked for again.
    if (shared_.chunk_indexes && shared_.chunk_indexes->unusable(job.index_sha256)) return DeltaOutcome::NotTried;
    job.size = entry_.size;
    job.target = *target;
    job.temp = plain_;
    job.whole_file_bytes = download_size(entry_);
    job.plan_wire_bytes = [this](std::uint64_t wire) { plan_wire_bytes(wire); };
    job.ranges = shared_.range_support;
    job.retry_unit = shared_.retry_unit;
    job.mirror = mirror;
    auto result = fetch_with_delta(delta_tc, job);
    if (result.outcome == DeltaOutcome::Fallback && result.index_unusable && !job.tree_sha256.empty() &&
        entry_.chunk_index_sha256 && shared_.chunk_indexes) {
      // No tree to be had from this mirror: the index, then.
      shared_.chunk_indexes->mark_unusable(job.tree_sha256);
      return fetch_delta(tc, url, mirror);
    }
    if (result.outcome == DeltaOutcome::Done && result.sha256 != entry_.sha256) {
      // Some chunk of the old copy changed while it was read, or matched
      // the index by its XXH3 alone.
      remove_temp_files({plain_});
      rollback();
      result = {DeltaOutcome::Fallback, "собранный файл не совпал с манифестом", {}};
    }
    if (result.outcome == DeltaOutcome::Retry) {
      // Busy, not broken: the next attempt tries the chunks again.
      retry_after_ = result.retry_after;
      delta_retry_text_ = result.text;
    } else if (result.outcome == DeltaOutcome::Done) {
      delta_digest_ = result.sha256;
      ctx_.log_line(result.text);
    } else if (result.outcome == DeltaOutcome::Fallback) {
      ctx_.log_line(fmt::format("Дельта-обновление {} невозможно ({}), файл загружается целиком", entry_.path,
                                result.text));
      delta_given_up_ = true;  // the later attempts of this task go straight to the whole file
      if (result.index_unusable && shared_.chunk_indexes) shared_.chunk_indexes->mark_unusable(job.index_sha256);
      plan_wire_bytes(download_size(entry_));
    }
    return result.outcome;
  }

  std::expected<bool, std::string> fetch_local(const fs::path& folder, Sha256& digest) {
    auto src = local_source_file(folder, shared_.base_url, entry_);
    if (!src) return std::unexpected(src.error());
    bool compressed = false;
    if (entry_.compressed) {
      if (src->extension() == ".zst") {
        compressed = true;
      } else {
        fs::path zst = path_from_utf8(compressed_url_for(path_to_utf8(*src)));
        std::error_code ec;
        if (fs::exists(zst, ec)) {
          src = std::move(zst);
          compressed = true;
        }
      }
    }
    if (!compressed) plan_wire_bytes(entry_.size);
    auto copied = copy_to_temp(transfer_context(), *src, compressed ? comp_ : plain_,
                               compressed ? compressed_limit() : entry_.size, entry_.size, compressed ? nullptr : &digest);
    if (!copied) return std::unexpected(copied.error());
    if (compressed) plan_file_length(comp_);
    return compressed;
  }

  const PatcherContext& ctx_;
  const FileEntry& entry_;
  const FileTaskShared& shared_;
  const std::string source_text_;
  const std::string label_;
  fs::path plain_, comp_;
  std::atomic<std::uint64_t> attempt_bytes_{0};
  std::int64_t total_correction_ = 0;  // what this file added to the phase total
  std::optional<std::string> delta_digest_;  // of a file assembled from chunks
  bool delta_given_up_ = false;
  bool out_of_space_ = false;  // a write of this task found the disk full
  std::optional<std::chrono::seconds> retry_after_;  // asked for by the last failed answer
  std::string delta_retry_text_;                    // why the delta of this attempt is to be tried again
  std::set<std::string> wrong_digests_;  // of the complete attempts that did not match
};

}  // namespace

FileOutcome update_file(const PatcherContext& ctx, const FileEntry& entry, const FileTaskShared& shared) {
  FileTask task(ctx, entry, shared);
  try {
    auto outcome = task.run();
    outcome.source = task.source();
    return outcome;
  } catch (const std::exception& ex) {
    return FileOutcome{FileOutcomeKind::Fatal, entry, fmt::format("Ошибка потока загрузки {}: {}", entry.path, ex.what())};
  }
}

}  // namespace launcher::patcher

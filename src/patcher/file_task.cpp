#include "patcher/file_task.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "core/i18n.h"
#include "core/messages.h"
#include "core/utf8_path.h"
#include "net/source_label.h"
#include "patcher/file_fetch.h"
#include "patcher/install_paths.h"
#include "patcher/partial_download.h"
#include "patcher/replace_target.h"
#include "patcher/retry.h"
#include "patcher/temp_transfer.h"
#include "patcher/zstd_file.h"
#include "platform/platform.h"
#include "platform/safe_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

std::string different_content_text(std::string_view source_label, std::string_view got, std::string_view expected) {
  return fmt::format("источник {} отдаёт другое содержимое файла: дважды получен SHA256 {} вместо {}", source_label,
                     got, expected);
}

namespace {

// Attempts at one file within one task (the texts below name the number).
constexpr int kFileAttempts = 3;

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

    FileFetch fetch(ctx_, entry_, shared_, source_text_, plain_, comp_, state_, [this] { return stopped(); });
    Attempts attempts(kFileAttempts, [this] { return stopped(); });
    for (;;) {
      if (stopped()) {
        // A pause: what has arrived stays for the next run to resume.
        keep_resumable_partials();
        return fatal(std::string(kCancelledMessage));
      }
      state_.reset();
      Sha256 digest;
      auto fetched = fetch.run(digest);
      if (state_.out_of_space) return out_of_space(fetched ? std::string() : fetched.error());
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
              fetched.error() == too_much_data_text(compressed_copy_limit(entry_)))
            remove_temp_files({plain_, comp_});
          else keep_resumable_partials();
          return failed(fetched.error());
        }
        ctx_.log_line(attempts.failure_line(entry_.path, fetched.error()));
        const auto wait = attempts.next_wait(shared_.retry_unit, state_.retry_after);
        if (wait.asked)
          ctx_.log_line(
              fmt::format("Сервер просит повторить через {} с: {}", state_.retry_after->count(), entry_.path));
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
          unpacked = decompress_zstd_file(
              comp_, plain_, entry_.size, &digest, [this] { return stopped(); }, &state_.out_of_space);
        } catch (const std::exception& ex) { return fatal(fmt::format("Ошибка потока распаковки: {}", ex.what())); }
        if (unpacked) {
          // The whole unpacked file outlives a restart: the next run checks
          // its digest and installs it without fetching it again.
          (void)write_resume_record(plain_, resume_record_for(entry_, false));
          remove_temp_files({comp_});
        } else {
          if (stopped()) continue;
          if (state_.out_of_space) return out_of_space(unpacked.error());
          ctx_.log_line(fmt::format("Ошибка распаковки {}: {}", entry_.path, unpacked.error()));
          remove_temp_files({plain_, comp_});
          rollback();
          if (!attempts.fail())
            return failed(fmt::format("не удалось распаковать после 3 попыток: {}", unpacked.error()));
          attempts.pause(shared_.verify_retry_pause);
          continue;
        }
      }
      if (const auto got = state_.delta_digest ? *state_.delta_digest : digest.finish(); got != entry_.sha256) {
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

  FileOutcome fatal(std::string message) const {
    return FileOutcome{FileOutcomeKind::Fatal, entry_, std::move(message)};
  }
  FileOutcome failed(std::string message) const {
    return FileOutcome{FileOutcomeKind::Failed, entry_, std::move(message)};
  }
  // Nothing more is written: the temporary files stay for a later resume.
  FileOutcome out_of_space(const std::string& error) {
    rollback();
    ctx_.log_line(fmt::format("Ошибка записи {}: {}", entry_.path, error));
    return FileOutcome{FileOutcomeKind::OutOfSpace, entry_, error};
  }

  void rollback() { state_.take_back(*shared_.progress); }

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

  const PatcherContext& ctx_;
  const FileEntry& entry_;
  const FileTaskShared& shared_;
  const std::string source_text_;
  const std::string label_;
  fs::path plain_, comp_;
  AttemptState state_;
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
    return FileOutcome{FileOutcomeKind::Fatal, entry,
                       fmt::format("Ошибка потока загрузки {}: {}", entry.path, ex.what())};
  }
}

}  // namespace launcher::patcher

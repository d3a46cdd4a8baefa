// launcher-admin publish: lays out a signed release of a game folder.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "admin/command.h"
#include "admin/options.h"
#include "patcher/hashing.h"
#include "publish/release_publish.h"

namespace launcher::admin {
namespace {

// Turns the command line into a PublishOptions, hands it to publish_release with the signing key
// and prints a summary of the release. The option values checked here are checked before
// publish_release is called, so a rejected one stops the run before publishing starts. The exit
// status is 2 for a bad command line and 1 when the key cannot be read or publishing fails.
int run_publish(const std::vector<std::string>& args) {
  auto opts =
      parse_options(args, {"game", "out", "key", "version", "base-url", "sequence", "expires-in-days", "keep"},
                    {"mandatory", "no-compress", "no-chunks", "no-chunk-tree"}, {"game", "out", "key", "version"});
  if (!opts) {
    std::fprintf(stderr, "launcher-admin publish: %s\n", opts.error().c_str());
    return 2;
  }
  // Read before the numeric options are checked, so a key file that fails to load is reported
  // first, with status 1, even if --sequence is wrong too.
  auto key = publish::read_private_key_file(opts->path_or("key"));
  if (!key) {
    std::fprintf(stderr, "launcher-admin publish: %s\n", key.error().c_str());
    return 1;
  }
  publish::PublishOptions o;
  o.game_dir = opts->path_or("game");
  o.out_dir = opts->path_or("out");
  o.version = opts->value_or("version");
  o.base_url = opts->value_or("base-url");
  o.mandatory = opts->has("mandatory");
  o.compress = !opts->has("no-compress");
  if (opts->has("no-chunks")) o.chunk_index_min_size = 0;
  o.chunk_tree = !opts->has("no-chunk-tree");
  if (opts->has("sequence")) {
    const auto text = opts->value_or("sequence");
    // The word "next" sets a flag and leaves release_sequence at its default; a number fills
    // release_sequence instead.
    if (text == "next") {
      o.next_sequence = true;
    } else if (auto n = whole_number(text)) {
      o.release_sequence = *n;
    } else {
      std::fprintf(stderr, "launcher-admin publish: --sequence needs a number or \"next\"\n");
      return 2;
    }
  }
  if (opts->has("expires-in-days")) {
    auto days = whole_number(opts->value_or("expires-in-days"));
    if (!days || *days == 0 || *days > 3650) {
      std::fprintf(stderr, "launcher-admin publish: --expires-in-days needs a number of days from 1 to 3650\n");
      return 2;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The expiry counts from this machine's clock at the time of the run: 30 days add 2,592,000
    // seconds.
    o.expires_unix_sec = static_cast<std::uint64_t>(now) + *days * 86400;
  }
  if (opts->has("keep")) {
    auto keep = whole_number(opts->value_or("keep"), 6);
    if (!keep || *keep == 0) {
      std::fprintf(stderr, "launcher-admin publish: --keep needs a number of releases from 1\n");
      return 2;
    }
    o.keep = static_cast<std::size_t>(*keep);
  }
  auto summary = publish::publish_release(o, *key);
  if (!summary) {
    std::fprintf(stderr, "launcher-admin publish: %s\n", summary.error().c_str());
    return 1;
  }
  std::printf("published %zu files (%s), %zu with .zst copies, %zu with chunk indexes, version %s\n",
              summary->manifest.files.size(), patcher::format_size(summary->total_bytes).c_str(),
              summary->compressed_files, summary->indexed_files, o.version.c_str());
  std::printf("release %s/%s is live", std::string(publish::kReleaseStore).c_str(), summary->release_id.c_str());
  // With a nonzero keep the count is printed even when it is 0.
  if (o.keep) std::printf(", %zu older removed", summary->pruned);
  std::printf("\n");
  return 0;
}

// Constructing this object during static initialization adds the command to the registry, where
// main finds it by name; the second argument is the line that the program's usage text shows for
// it.
const Register kPublish(
    "publish",
    "publish --game DIR --out RELEASE --key KEYFILE --version TEXT [--base-url URL] "
    "[--mandatory] [--no-compress] [--no-chunks] [--no-chunk-tree] [--sequence N|next] [--expires-in-days DAYS] "
    "[--keep N]",
    run_publish);

}  // namespace
}  // namespace launcher::admin

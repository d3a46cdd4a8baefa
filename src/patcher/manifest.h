#pragma once
// The release manifest: one signed JSON document listing every game file.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "patcher/context.h"

namespace launcher::patcher {

struct FileEntry {
  std::string path;  // as written in the manifest; '/' and '\' both separate
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex characters
  bool compressed = false;
  std::optional<std::uint64_t> compressed_size;
  std::optional<std::string> url_override;
  // SHA-256 of the file's chunk index (published beside the file), which lets
  // the launcher fetch only the chunks its old copy lacks. Launchers that do
  // not know it ignore it; a value that is not a string reads as absent.
  std::optional<std::string> chunk_index_sha256{};
  // SHA-256 of the file's chunk tree (published beside the file, with its
  // leaves), the finer index that newer launchers prefer; launchers that do
  // not know it read the chunk index above. Absent for a value that is not
  // a string, as that one.
  std::optional<std::string> chunk_tree_sha256{};
  bool operator==(const FileEntry&) const = default;
};

struct Manifest {
  std::string version;
  std::string base_url;
  bool mandatory_update = false;
  // Signed freshness marks, both optional: the publisher's release number
  // (grows with every release) and the time after which the manifest is no
  // longer accepted (whole seconds since 1970-01-01 UTC).
  std::optional<std::uint64_t> release_sequence;
  std::optional<std::uint64_t> expires_unix_sec;
  std::vector<FileEntry> files;
  bool operator==(const Manifest&) const = default;
};

// Bytes a file costs to download: `compressed_size` for a compressed entry
// that states it, else `size`.
std::uint64_t download_size(const FileEntry& entry);

// Parses manifest bytes. Keys given twice anywhere are rejected. Error:
// "Ошибка парсинга манифеста: {}".
std::expected<Manifest, std::string> parse_manifest(std::string_view bytes);

// Every path passes `sanitize_manifest_path` and names a file no earlier
// entry names (letter case ignored); error: "Некорректный путь '{}' в
// манифесте: {}".
std::expected<void, std::string> check_manifest_paths(const Manifest& manifest);

// The manifest as published: JSON with two-space indentation.
std::string serialize_manifest(const Manifest& manifest);

// What a fetch obtained before parsing: the exact bytes and, when one was
// looked for and found, the signature text.
struct FetchedManifest {
  std::string bytes;
  std::optional<std::string> signature;
};

// Fetches the manifest of `source` (web base or local folder), checks its
// signature against `public_key` (blank: no check), parses it and checks every
// path. `LogLine`s go to `events`.
std::expected<Manifest, std::string> fetch_manifest_from(std::string_view source, std::string_view public_key,
                                                         const net::HttpClient& http, const EventSender& events);

// The same with the kind of a failure: ErrorKind::Source for a source that
// does not answer, lacks the manifest or its signature, or serves one that
// cannot be parsed; ErrorKind::SourceGone for a local folder whose manifest
// cannot be read; ErrorKind::Other for the rest.
std::expected<Manifest, Error> fetch_manifest_with_kind(std::string_view source, std::string_view public_key,
                                                        const net::HttpClient& http, const EventSender& events);

// The same for the context's active source and configured key.
std::expected<Manifest, std::string> fetch_manifest(const PatcherContext& ctx);

}  // namespace launcher::patcher

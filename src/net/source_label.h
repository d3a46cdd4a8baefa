#pragma once
// The short display label of an update source, shown in the page's status
// line: a named mirror's name, a web host, "local" or the text itself.
#include <string>
#include <string_view>
#include <vector>

#include "core/update_mirror_entry.h"

namespace launcher::net {

// The translated texts a label may take.
struct SourceLabelTexts {
  std::string unknown;  // blank source
  std::string local;    // a folder on this machine
};

// The label with given texts (no translation lookup):
//  1. the trimmed name of the first named mirror whose URL equals the source
//     (both compared by normalize_source_url) and whose name is not blank;
//  2. texts.unknown for a blank source;
//  3. web address: its host in lower case (no scheme, user, port or path);
//     folder: texts.local; unclassifiable: the trimmed text, or when longer
//     than 48 bytes "…" and its last whole characters within 47 bytes.
std::string source_label_with(std::string_view source, const std::vector<UpdateMirrorEntry>& mirrors,
                              const SourceLabelTexts& texts);

// The label in `language`.
std::string source_label(std::string_view source, const std::vector<UpdateMirrorEntry>& mirrors,
                         std::string_view language);

// "…" followed by the end of `text`: as many whole UTF-8 characters as fit
// in `max_bytes`.
std::string ellipsis_tail(std::string_view text, std::size_t max_bytes);

// The host of a web base address as a label: the URL parser's host (lower
// case), else the text after any leading "https://" and "http://" up to the
// first "/".
std::string web_host_label(std::string_view base);

}  // namespace launcher::net

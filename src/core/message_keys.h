#pragma once
// Translation keys of the texts the launcher writes in Russian. Those texts
// stay what the log and the outcome classification read; the window shows the
// key's text in the player's language, with the parts of the Russian text
// that carry a detail (a path, a count, a system error) as named values.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher::i18n {

struct KeyedText {
  std::string key;
  std::vector<std::pair<std::string, std::string>> values;
  bool operator==(const KeyedText&) const = default;
};

// The values `pattern` fills when it matches the whole of `text`: the
// pattern's "{name}" parts each stand for one or more characters, taken as
// few as the rest allows (the last one takes what is left). nullopt when the
// literal parts do not fit.
std::optional<std::vector<std::pair<std::string, std::string>>> match_pattern(std::string_view pattern,
                                                                              std::string_view text);

// The key of a launcher text: a translation marker gives its own key; a text
// that one of the known Russian patterns matches gives that pattern's key and
// values (surrounding blanks ignored). nullopt for any other text.
std::optional<KeyedText> keyed_text(std::string_view text);

// The known patterns, in the order they are tried.
struct TextPattern {
  std::string_view pattern;
  std::string_view key;
};
const std::vector<TextPattern>& text_patterns();

}  // namespace launcher::i18n

#pragma once
// The error path of the JSON readers: when a fast reader refuses a text, this
// walks it once more with the JSON library's event parser to say what is
// wrong, as that library states it, and where the first fault lies in the
// order of the text.
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// Whether a key given twice in one object is a fault.
enum class DuplicateKeys : bool { Allowed, Refused };

// The first fault of `text` in document order: the JSON library's syntax
// error text (with line and column), or with DuplicateKeys::Refused a key
// given twice in one object, "ключ '{}' повторяется". nullopt for a text
// without either.
std::optional<std::string> first_json_fault(std::string_view text, DuplicateKeys duplicates);

}  // namespace launcher

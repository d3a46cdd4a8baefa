/*
 * Holds one immutable JSON tree behind a shared pointer; copies share it, and equality compares
 * contents.
 */
#include "core/json_document.h"

#include <nlohmann/json.hpp>

namespace launcher {

JsonDocument::JsonDocument() : JsonDocument(nlohmann::json()) {}
JsonDocument::JsonDocument(nlohmann::json document)
    : document_(std::make_shared<const nlohmann::json>(std::move(document))) {}

// at() throws for an absent key or a non-object, where the library's const operator[] would be
// undefined.
const nlohmann::json& JsonDocument::operator[](std::string_view key) const { return get().at(key); }
bool JsonDocument::operator==(const JsonDocument& other) const { return get() == other.get(); }
bool JsonDocument::operator==(const nlohmann::json& other) const { return get() == other; }

}  // namespace launcher

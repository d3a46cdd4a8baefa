#pragma once
// A JSON document carried in a message (the game-server list, a feed): shared
// and read-only, so that passing the message on copies no tree, and declared
// without the JSON library, so that what only passes messages on does not
// compile it. Reading the document needs <nlohmann/json.hpp>.
#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace launcher {

class JsonDocument {
 public:
  JsonDocument();  // null
  JsonDocument(nlohmann::json document);
  const nlohmann::json& get() const { return *document_; }
  const nlohmann::json& operator[](std::string_view key) const;
  bool operator==(const JsonDocument& other) const;
  bool operator==(const nlohmann::json& other) const;

 private:
  std::shared_ptr<const nlohmann::json> document_;
};

}  // namespace launcher

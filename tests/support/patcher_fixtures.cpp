#include "support/patcher_fixtures.h"

#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "patcher/hashing.h"

namespace launcher::patcher::test {
namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view content) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_hex(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

std::string gzip_compress(std::string_view data, bool deflate) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, deflate ? 15 : 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = ::deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string zstd_compress(std::string_view data, int level) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const auto n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

FileEntry file_entry(std::string path, std::uint64_t size, std::string sha256) {
  FileEntry e;
  e.path = std::move(path);
  e.size = size;
  e.sha256 = std::move(sha256);
  return e;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

EventLog::EventLog() {
  auto [tx, rx] = make_channel<HostEvent>();
  tx_ = std::move(tx);
  rx_ = std::move(rx);
}

const std::vector<HostEvent>& EventLog::events() {
  while (auto e = rx_.try_recv()) seen_.push_back(std::move(*e));
  return seen_;
}

std::vector<std::string> EventLog::log_lines() {
  std::vector<std::string> out;
  for (const auto& e : events())
    if (auto* l = std::get_if<ev::LogLine>(&e)) out.push_back(l->text);
  return out;
}

std::vector<std::string> EventLog::status_texts() {
  std::vector<std::string> out;
  for (const auto& e : events())
    if (auto* l = std::get_if<ev::StatusText>(&e)) out.push_back(l->text);
  return out;
}

bool EventLog::has_log_line(std::string_view text) {
  for (const auto& l : log_lines())
    if (l == text) return true;
  return false;
}

std::shared_ptr<PatcherContext> make_context(EventLog& log, const fs::path& game_dir, std::string source,
                                             std::string public_key) {
  auto ctx = std::make_shared<PatcherContext>();
  ctx->events = log.sender();
  ctx->config.game.game_path = game_dir.string();
  ctx->config.server.manifest_public_key = std::move(public_key);
  ctx->config.network.read_timeout_sec = 5;
  ctx->active_source->set(std::move(source));
  return ctx;
}

}  // namespace launcher::patcher::test

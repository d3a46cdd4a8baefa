#include "patcher/zstd_file.h"

#include <zstd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "core/errno_text.h"
#include "core/utf8_path.h"
#include "patcher/context.h"
#include "patcher/temp_file.h"
#include "platform/safe_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

std::expected<void, std::string> decompress_zstd_file(const fs::path& compressed, const fs::path& plain,
                                                      std::uint64_t max_output, Sha256* digest,
                                                      const std::function<bool()>& cancelled, bool* out_of_space) {
  auto opened_in = platform::open_regular_for_reading(compressed);
  if (!opened_in)
    return std::unexpected(fmt::format("Ошибка открытия {}: {}", path_to_utf8(compressed), opened_in.error()));
  StdioFile in(*opened_in);
  auto opened_out = open_temp(plain, platform::TempWrite::Fresh);
  if (!opened_out)
    return std::unexpected(fmt::format("Ошибка создания {}: {}", path_to_utf8(plain), opened_out.error()));
  StdioFile out = std::move(*opened_out);
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!dctx) return std::unexpected(std::string("Ошибка инициализации Zstd декодера: нет памяти для контекста"));
  std::vector<char> inbuf(ZSTD_DStreamInSize());
  std::vector<char> outbuf(ZSTD_DStreamOutSize());
  std::uint64_t produced = 0;
  std::size_t last = 0;
  bool any_input = false;
  for (;;) {
    if (cancelled && cancelled()) return std::unexpected(std::string(kCancelledMessage));
    const std::size_t n = std::fread(inbuf.data(), 1, inbuf.size(), in.get());
    if (n == 0) {
      if (std::ferror(in.get())) return std::unexpected(fmt::format("Ошибка распаковки Zstd: {}", last_errno_text()));
      break;
    }
    any_input = true;
    ZSTD_inBuffer input{inbuf.data(), n, 0};
    while (input.pos < input.size) {
      // One input block may unpack to gigabytes: the cancel flag is tested per output block too.
      if (cancelled && cancelled()) return std::unexpected(std::string(kCancelledMessage));
      ZSTD_outBuffer output{outbuf.data(), outbuf.size(), 0};
      last = ZSTD_decompressStream(dctx.get(), &output, &input);
      if (ZSTD_isError(last))
        return std::unexpected(fmt::format("Ошибка распаковки Zstd: {}", ZSTD_getErrorName(last)));
      if (output.pos > 0) {
        if (output.pos > max_output - produced)
          return std::unexpected(fmt::format(
              "Ошибка распаковки Zstd: распакованные данные больше размера файла в манифесте ({} байт)", max_output));
        if (std::fwrite(outbuf.data(), 1, output.pos, out.get()) != output.pos)
          return std::unexpected(fmt::format("Ошибка распаковки Zstd: {}", write_error_text(out_of_space)));
        produced += output.pos;
        if (digest)
          digest->update(std::span<const std::byte>(reinterpret_cast<const std::byte*>(outbuf.data()), output.pos));
      }
    }
  }
  if (!any_input || last != 0)
    return std::unexpected(std::string("Ошибка распаковки Zstd: сжатые данные обрываются внутри кадра"));
  if (auto closed = close_written(out, out_of_space); !closed)
    return std::unexpected(fmt::format("Ошибка распаковки Zstd: {}", closed.error()));
  return {};
}

std::uint64_t compressed_size_limit(std::uint64_t size, std::uint64_t stated_compressed_size) {
  return std::max<std::uint64_t>(stated_compressed_size, ZSTD_compressBound(size));
}

}  // namespace launcher::patcher

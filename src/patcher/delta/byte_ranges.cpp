#include "patcher/delta/byte_ranges.h"

#include <fmt/format.h>

#include <charconv>

#include "core/text.h"

namespace launcher::patcher {
namespace {

// Longest text kept while looking for a delimiter or reading part headers.
constexpr std::size_t kMaxPending = 16 * 1024;

bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty() || s.size() > 20) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::vector<std::vector<ByteRange>> plan_range_requests(std::span<const ByteRange> needed, std::size_t max_ranges) {
  std::vector<ByteRange> merged;
  for (const auto& r : needed) {
    if (!merged.empty() && merged.back().last + 1 >= r.first) merged.back().last = std::max(merged.back().last, r.last);
    else merged.push_back(r);
  }
  std::vector<std::vector<ByteRange>> out;
  const std::size_t per = std::max<std::size_t>(max_ranges, 1);
  for (std::size_t i = 0; i < merged.size(); i += per)
    out.emplace_back(merged.begin() + static_cast<std::ptrdiff_t>(i),
                     merged.begin() + static_cast<std::ptrdiff_t>(std::min(merged.size(), i + per)));
  return out;
}

std::string range_header_value(std::span<const ByteRange> ranges) {
  std::string out = "bytes=";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i) out += ',';
    out += fmt::format("{}-{}", ranges[i].first, ranges[i].last);
  }
  return out;
}

std::optional<ContentRange> parse_content_range(std::string_view v) {
  v = text::trim(v);
  if (v.size() < 6 || !iequals(v.substr(0, 6), "bytes ")) return std::nullopt;
  v = text::trim(v.substr(6));
  const auto dash = v.find('-');
  const auto slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  ContentRange cr;
  if (!parse_u64(v.substr(0, dash), cr.range.first) ||
      !parse_u64(v.substr(dash + 1, slash - dash - 1), cr.range.last) || cr.range.first > cr.range.last)
    return std::nullopt;
  const auto total = v.substr(slash + 1);
  if (total != "*") {
    std::uint64_t t = 0;
    if (!parse_u64(total, t) || cr.range.last >= t) return std::nullopt;
    cr.total = t;
  }
  return cr;
}

std::optional<std::string> byteranges_boundary(std::string_view content_type) {
  const auto semi = content_type.find(';');
  if (!iequals(text::trim(content_type.substr(0, semi)), "multipart/byteranges") || semi == std::string_view::npos)
    return std::nullopt;
  auto params = content_type.substr(semi + 1);
  while (!params.empty()) {
    const auto next = params.find(';');
    auto param = text::trim(params.substr(0, next));
    params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || !iequals(text::trim(param.substr(0, eq)), "boundary")) continue;
    auto value = text::trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty() || value.size() > 70) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

RangeAnswerLimits range_answer_limits(std::span<const ByteRange> ranges) {
  std::uint64_t bytes = 0;
  for (const auto& r : ranges) bytes += r.length();
  const std::uint64_t n = ranges.size();
  return {bytes + (n > 0 ? n - 1 : 0) * kRangePartAllowance, bytes + n * kRangePartAllowance + kMultipartFrameAllowance,
          ranges.size()};
}

std::string range_answer_too_long_text(std::uint64_t limit) {
  return fmt::format("ответ на запрос диапазонов длиннее {} байт", limit);
}

ByteRangesReader::ByteRangesReader(std::string boundary, PartFn on_part, DataFn on_data, std::size_t max_parts,
                                   std::uint64_t max_bytes)
    : delimiter_("--" + boundary),
      on_part_(std::move(on_part)),
      on_data_(std::move(on_data)),
      max_parts_(max_parts),
      max_bytes_(max_bytes) {}

std::optional<std::string> ByteRangesReader::headers_done() {
  // pending_ holds the header lines, each ending in CRLF.
  std::optional<ContentRange> range;
  std::string_view rest(pending_);
  while (!rest.empty()) {
    const auto eol = rest.find("\r\n");
    const auto line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (iequals(text::trim(line.substr(0, colon)), "content-range")) {
      range = parse_content_range(line.substr(colon + 1));
      if (!range) return fmt::format("некорректный Content-Range части: {}", line);
    }
  }
  pending_.clear();
  if (!range) return std::string("часть ответа без Content-Range");
  if (++parts_ > max_parts_) return fmt::format("в ответе больше частей, чем запрошено диапазонов ({})", max_parts_);
  if (range->range.length() > max_bytes_ - read_) return range_answer_too_long_text(max_bytes_);
  body_left_ = range->range.length();
  state_ = State::Body;
  return on_part_(*range);
}

std::optional<std::string> ByteRangesReader::feed(std::span<const std::byte> data) {
  // A part's bytes were weighed against the limit when its header was read;
  // everything else is weighed here as it is read.
  while (!data.empty()) {
    switch (state_) {
      case State::Done:
        epilogue_ += data.size();
        read_ += data.size();
        if (epilogue_ > kMultipartEpilogueAllowance) return std::string("лишние данные после конца ответа");
        if (read_ > max_bytes_) return range_answer_too_long_text(max_bytes_);
        return std::nullopt;
      case State::Body: {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, data.size()));
        if (auto err = on_data_(data.first(n))) return err;
        body_left_ -= n;
        read_ += n;
        data = data.subspan(n);
        if (body_left_ == 0) state_ = State::Delimiter;
        break;
      }
      case State::Delimiter:
      case State::AfterDelimiter:
      case State::Headers: {
        pending_.push_back(static_cast<char>(data.front()));
        data = data.subspan(1);
        if (++read_ > max_bytes_) return range_answer_too_long_text(max_bytes_);
        if (pending_.size() > kMaxPending) return std::string("слишком длинный заголовок части ответа");
        if (state_ == State::Delimiter) {
          if (pending_.ends_with(delimiter_)) {
            // Only line breaks may stand between a part and the next delimiter.
            if (pending_.find_first_not_of("\r\n") < pending_.size() - delimiter_.size())
              return std::string("лишние данные между частями ответа");
            pending_.clear();
            state_ = State::AfterDelimiter;
          }
        } else if (state_ == State::AfterDelimiter) {
          if (pending_.size() == 2) {
            if (pending_ == "--") {
              state_ = State::Done;
            } else if (pending_ == "\r\n") {
              state_ = State::Headers;
            } else {
              return std::string("некорректный разделитель частей ответа");
            }
            pending_.clear();
          }
        } else if (pending_ == "\r\n" || pending_.ends_with("\r\n\r\n")) {
          if (auto err = headers_done()) return err;
        }
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace launcher::patcher

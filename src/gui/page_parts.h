#pragma once
// The page's script parts. A line of the page that holds only
// "/* @part NAME.js */" (NAME of [a-z0-9_-], not starting with '_' or '-')
// stands for the file NAME.js beside the page. frontend/build.mjs joins the
// parts in when the page is compiled in; a preview of the page on disk joins
// them by the same rule.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::gui {

// The names the page's part lines give, in their order.
std::vector<std::string> page_part_names(std::string_view page);

// The text of the part file `name`, or why it cannot be had.
using PagePartReader = std::function<std::expected<std::string, std::string>(std::string_view name)>;

// The page with each part line replaced by its part: every non-empty line of
// the part indented like the part line, the part's last line feed dropped (the
// part line's own stays). Refused: a part that cannot be read, and one that
// holds "</script" (it would end the page's script).
std::expected<std::string, std::string> join_page_parts(std::string_view page, const PagePartReader& read);

}  // namespace launcher::gui

#pragma once
// The files the page loads beside itself (its font faces), compiled into the
// program as one pack. The pack is a header and the files' bytes:
//
//   page-files 1\n
//   NAME\tSIZE\n          one line a file, NAME of [a-z0-9._-], SIZE in bytes
//   \n                    end of the header
//   BYTES...              the files one after another, in the header's order
//
// An empty pack holds no files (a build without the page's npm packages).
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::gui {

// File name -> its bytes, viewing into the pack (which must outlive it).
using PageFiles = std::map<std::string, std::string_view, std::less<>>;

std::expected<PageFiles, std::string> parse_page_files(std::string_view pack);

// The file that the page's address path ("/fonts/NAME") names, if any.
std::optional<std::string_view> page_file_for_path(const PageFiles& files, std::string_view path);

// The content type the web view is given for a page file.
std::string_view page_file_type(std::string_view name);

// A page being previewed from disk gets the compiled-in page's font faces: its
// empty `<style id="launcher-fonts"></style>` is filled with the rules the
// built page carries there. Any other page is returned as it is.
std::string with_font_faces(std::string page, std::string_view built_page);

}  // namespace launcher::gui

#include "net/source_label.h"

#include <gtest/gtest.h>

#include "core/i18n.h"

namespace launcher::net {
namespace {

const SourceLabelTexts kTexts{"<unknown>", "<local>"};

// A file URL with a host names a share on Windows, a local folder there; one
// with a rooted path and no drive names no folder there.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
// A file URL of 19 bytes before its path that names no local folder on this system.
const std::string kNoFolderPrefix = kWindows ? "file:///remotehost/" : "file://remote-host/";

TEST(SourceLabel, ByKindOfSource) {
  const std::vector<UpdateMirrorEntry> mirrors = {
      {"  Server EU ", "https://eu.example.com"},
      {"", "https://blank.example.com"},
      {"Second name", "https://eu.example.com"},
      {"Local build", "D:/Updater/test_updates"},
  };
  const std::string long_file_url = "file://remote-host/" + std::string(60, 'a') + "/b";
  const std::string long_no_folder = kNoFolderPrefix + std::string(60, 'a') + "/b";
  struct Case {
    std::string source;
    std::string label;
  } cases[] = {
      // Named mirrors, compared in their normalised form.
      {"https://eu.example.com", "Server EU"},
      {"  https://eu.example.com/// ", "Server EU"},
      {"D:/Updater/test_updates/", "Local build"},
      // A blank name gives no label: the host is used.
      {"https://blank.example.com/", "blank.example.com"},
      // Letter case of the host makes another source; the label is the host in lower case.
      {"https://EU.Example.com", "eu.example.com"},
      {"http://user:secret@Mirror.Example.org:8080/base/path/", "mirror.example.org"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
      {"http://[::1]:8080/x", "[::1]"},
      // Not a parsable URL: the text after the scheme up to the first "/".
      {"http://", "http:"},
      {"https://bad host/x", "bad host"},
      // Blank and local sources.
      {"", "<unknown>"},
      {" \t ", "<unknown>"},
      {"/srv/updates", "<local>"},
      {"C:/Games/Updates", "<local>"},
      {"file:///srv/updates", kWindows ? "file:///srv/updates" : "<local>"},
      {"file:///C:/Games/Updates", kWindows ? "<local>" : "file:///C:/Games/Updates"},
      {"HTTPS://upper.example.com", "<local>"},
      // A file URL that names no local folder: the text, cut at the front when long.
      {"file://host/x", kWindows ? "<local>" : "file://host/x"},
      {long_file_url, kWindows ? "<local>" : "…" + long_file_url.substr(long_file_url.size() - 47)},
      {long_no_folder, "…" + long_no_folder.substr(long_no_folder.size() - 47)},
  };
  for (const auto& c : cases) EXPECT_EQ(source_label_with(c.source, mirrors, kTexts), c.label) << c.source;
}

TEST(SourceLabel, LongTextIsCutAtACharacterBoundary) {
  // The last 47 bytes begin with the second byte of "ж": the label keeps
  // only the 46 whole characters after it.
  std::string body = kNoFolderPrefix + std::string(40, 'x') + "ж" + std::string(46, 'y');
  EXPECT_EQ(source_label_with(body, {}, kTexts), "…" + std::string(46, 'y'));
  std::string fits = kNoFolderPrefix + std::string(40, 'x') + "ж" + std::string(45, 'y');
  EXPECT_EQ(source_label_with(fits, {}, kTexts), "…ж" + std::string(45, 'y'));

  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"abcdef", 3, "…def"}, {"abcdef", 10, "…abcdef"},
      {"aжb", 2, "…b"},  // "ж" does not fit whole in the last 2 bytes
      {"aжb", 3, "…жb"},     {"ж", 1, "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(ellipsis_tail(c.text, c.max), c.expected) << c.text << " " << c.max;
}

TEST(SourceLabel, TranslatesItsFixedLabels) {
  for (const char* lang : {"ru", "en", "uk"}) {
    EXPECT_EQ(source_label("", {}, lang), i18n::translate(lang, "launcherUpdateSourceUnknown"));
    EXPECT_EQ(source_label("/srv/x", {}, lang), i18n::translate(lang, "launcherUpdateSourceLocalLabel"));
    EXPECT_NE(source_label("/srv/x", {}, lang), "launcherUpdateSourceLocalLabel");
  }
}

}  // namespace
}  // namespace launcher::net

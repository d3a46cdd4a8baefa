/*
 * Runs embedded_launcher_version over hand-built byte strings that stand for program files, and
 * compares the version found, or the failure, with the expected one. A resource is laid out as a
 * marker line, its text and a closing NUL, so each program is a few such blocks joined with or
 * without other bytes between them.
 */
#include "app/embedded_version.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bundle.h"

namespace launcher {
namespace {

std::string with_nul(std::string s) {
  s.push_back('\0');
  return s;
}

// The closing line feed belongs to the marker: without it the marker would also match the start of
// launcher-resource=bundle_x, which must not count as a bundle.
const std::string kMarker = "\nlauncher-resource=bundle\n";

TEST(EmbeddedVersion, TheBundleOfTheProgramNamesIt) {
  const std::string bundle = "updater_version = \"1.0.19\"\nproject_name = \"Demo\"\n";
  const std::string other = with_nul("\nlauncher-resource=lang_json\n{}");
  const struct {
    std::string name, program;
    std::optional<std::string> version;  // nullopt: an error
  } cases[] = {
      {"aligned by line feeds", "code" + with_nul(kMarker + "\n\n\n" + bundle) + other, "1.0.19"},
      {"no padding", with_nul(kMarker + bundle), "1.0.19"},
      {"the marker as a program searching for it holds it, then the bundle",
       with_nul(kMarker) + "code" + with_nul(kMarker + bundle), "1.0.19"},
      {"the same bundle twice", with_nul(kMarker + bundle) + with_nul(kMarker + bundle), "1.0.19"},
      {"without updater_version: the default", with_nul(kMarker + "project_name = \"Demo\"\n"),
       LauncherBundle{}.updater_version},
      {"a bundle that does not parse: the fallback", with_nul(kMarker + "updater_version = [\n"),
       fallback_bundle().updater_version},
      {"no marker", with_nul(bundle), std::nullopt},
      {"only the searcher's marker", with_nul(kMarker) + other, std::nullopt},
      {"a marker of another resource", with_nul("\nlauncher-resource=bundle_x\n" + bundle), std::nullopt},
      {"no end", kMarker + bundle, std::nullopt},
      {"two versions", with_nul(kMarker + bundle) + with_nul(kMarker + "updater_version = \"1.0.20\"\n"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = embedded_launcher_version(c.program);
    if (c.version) {
      // ASSERT leaves the test on an error, so the next line never dereferences a result without a
      // value.
      ASSERT_TRUE(v) << v.error();
      EXPECT_EQ(*v, *c.version);
    } else {
      EXPECT_FALSE(v);
    }
  }
}

}  // namespace
}  // namespace launcher

/*
 * Checks how a launcher platform maps to the relative names of its update documents, how a
 * platform is found from its name or from the first bytes of an executable, and how such a
 * document name becomes a path under a folder. Names and platforms must convert both ways without
 * loss.
 */
#include "app/update_documents.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

TEST(UpdateDocuments, EachPlatformHasItsOwnSetInOneFolder) {
  const struct {
    LauncherPlatform platform;
    std::string name, folder, executable;
  } cases[] = {
      {LauncherPlatform::Windows, "windows", "updater", "updater/Launcher.exe"},
      {LauncherPlatform::Linux, "linux", "updater/linux", "updater/linux/launcher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto docs = update_documents(c.platform);
    EXPECT_EQ(docs.folder, c.folder);
    EXPECT_EQ(docs.version_document, c.folder + "/version.json");
    EXPECT_EQ(docs.signature, c.folder + "/version.sig");
    EXPECT_EQ(docs.executable, c.executable);
    EXPECT_EQ(launcher_platform_name(c.platform), c.name);
    EXPECT_EQ(parse_launcher_platform(c.name), c.platform);
  }
  EXPECT_NE(update_documents(LauncherPlatform::Windows).version_document,
            update_documents(LauncherPlatform::Linux).version_document);
  // A name must match exactly; upper case, a short form or a trailing blank is refused, not
  // corrected.
  for (const std::string bad : {"", "Windows", "win", "macos", "linux "})
    EXPECT_FALSE(parse_launcher_platform(bad)) << bad;
}

TEST(UpdateDocuments, TheExecutableHeaderNamesThePlatform) {
  // The ELF literals are split after \x7f because a hex escape takes in every hex digit that
  // follows, and E is one. A signature cut short, such as "M", names no platform.
  const struct {
    std::string head;
    std::optional<LauncherPlatform> platform;
  } cases[] = {
      {"MZ\x90\x00", LauncherPlatform::Windows},
      {std::string("\x7f"
                   "ELF\x02",
                   5),
       LauncherPlatform::Linux},
      {"#!/bin/sh\n", std::nullopt},
      {"M", std::nullopt},
      {"", std::nullopt},
      {"\x7f"
       "EL",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(executable_platform(c.head), c.platform) << c.head;
}

TEST(UpdateDocuments, PathsUnderAFolderUseTheSystemsSeparators) {
  const std::filesystem::path folder = std::filesystem::path("rel") / "one";
  EXPECT_EQ(document_path(folder, "updater/linux/version.json"), folder / "updater" / "linux" / "version.json");
  EXPECT_EQ(document_path(folder, "updater/Launcher.exe"), folder / "updater" / "Launcher.exe");
  EXPECT_EQ(document_path(folder, "updater"), folder / "updater");
}

}  // namespace
}  // namespace launcher

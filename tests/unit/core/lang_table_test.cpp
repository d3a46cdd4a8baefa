// Checks of the shipped language table: complete in every language, the
// placeholders the program fills present everywhere, the texts the program
// depends on exactly as the other modules expect them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/launcher_resources.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// The codes the table must hold, no more and no fewer. A new language is added here as well as in
// the table, and the checks below then cover it.
const std::vector<std::string> kLanguages = {"el", "en", "es", "pt", "ru", "uk"};

// Every key of the table, in the order the table lists them.
const std::vector<std::string> kKeys = {
    "accountCharacter",
    "accountLogin",
    "accountPassword",
    "accountsTitle",
    "addAccount",
    "addFiles",
    "addSelected",
    "afterGameStartClose",
    "afterGameStartLabel",
    "afterGameStartMinimize",
    "afterGameStartStay",
    "allFilesUpdated",
    "archiveBuilder",
    "archiveProgress",
    "archiveSettings",
    "archiveStartError",
    "archiveStopError",
    "archived",
    "archivingStarted",
    "attemptStopArchiving",
    "autosaveError",
    "back",
    "browseError",
    "cancel",
    "changelogLoadErrorText",
    "changelogLoadErrorTitle",
    "changelogLoading",
    "changelogNotFoundText",
    "changelogNotFoundTitle",
    "checkingUpdates",
    "clear",
    "close",
    "col_archiveSize",
    "col_force",
    "col_hash",
    "col_lastUpdateFile",
    "col_relativePath",
    "col_size",
    "connecting",
    "connectionError",
    "csvEditHint",
    "csvEditorTitle",
    "csvEmpty",
    "csvLoadError",
    "csvLoading",
    "csvNoGameDirectory",
    "csvOpenEditor",
    "csvReload",
    "csvSave",
    "csvSaveError",
    "csvSaved",
    "csvSaving",
    "csvUnsavedChanges",
    "descSaveToAppData",
    "description",
    "detailsTitle",
    "disabled",
    "donations",
    "downloadSpeedLimit",
    "downloadTypeFailover",
    "downloadTypeFailoverDesc",
    "downloadTypeHealthBased",
    "downloadTypeHealthBasedDesc",
    "downloadTypeHint",
    "downloadTypeLabel",
    "downloadTypeRandom",
    "downloadTypeRandomDesc",
    "downloadTypeRoundRobin",
    "downloadTypeRoundRobinDesc",
    "enabled",
    "errorLabel",
    "errors",
    "fileStatusChecking",
    "fileStatusCompleted",
    "fileStatusDownloading",
    "fileStatusError",
    "fileStatusExtracting",
    "fileStatusPending",
    "fileStatusUnknown",
    "fileStatusUpToDate",
    "filesForUpdate",
    "filesLabel",
    "filesProgress",
    "filesUpToDate",
    "footerInfo",
    "forceTooltip",
    "forum",
    "ftpAddServer",
    "ftpBrowserConfigMissing",
    "ftpHide",
    "ftpHost",
    "ftpLoading",
    "ftpMissingHostUser",
    "ftpPassword",
    "ftpPath",
    "ftpPathHelp",
    "ftpPort",
    "ftpRemove",
    "ftpSelectFolder",
    "ftpSelectThisFolder",
    "ftpServerDefault",
    "ftpServerName",
    "ftpShow",
    "ftpUploadIncluded",
    "ftpUser",
    "fullFileCheck",
    "gameArgumentsLabel",
    "gameDirectory",
    "gameDirectoryHelp",
    "gameDirectoryRequired",
    "ignoreFileBrowserTitle",
    "ignoredExtensions",
    "ignoredExtensionsDetail",
    "ignoredExtensionsHelp",
    "ignoredFiles",
    "ignoredFilesCount",
    "ignoredFilesHelp",
    "langInterface",
    "languageTooltip",
    "launcherActiveDownloads",
    "launcherCancelUpdate",
    "launcherClientUpToDate",
    "launcherCountdownDays",
    "launcherDecompressingStatus",
    "launcherDiscord",
    "launcherDiskSpaceShort",
    "launcherDownloadedCompressedNote",
    "launcherDownloadingLog",
    "launcherErrorPrefix",
    "launcherExit",
    "launcherFileCheckingStatus",
    "launcherFilesCountLabel",
    "launcherGameAlreadyRunning",
    "launcherGameFolderChoose",
    "launcherGameFolderDefault",
    "launcherGameFolderMove",
    "launcherGameFolderMoveFailed",
    "launcherGameFolderNoSpace",
    "launcherGameFolderNotAFolder",
    "launcherGameFolderNotWritable",
    "launcherGameFolderTitle",
    "launcherGameRunning",
    "launcherHeroBonusPrefix",
    "launcherHeroCountdownExpired",
    "launcherHeroServersUnavailable",
    "launcherInfoLabel",
    "launcherLater",
    "launcherMandatoryUpdate",
    "launcherMinimize",
    "launcherMirrorAutoPick",
    "launcherMirrorErrorIntro",
    "launcherMirrorErrorTitle",
    "launcherMirrorInUse",
    "launcherMirrorPickServer",
    "launcherMirrorServerButton",
    "launcherMirrorSwitched",
    "launcherMsgAllUpToDate",
    "launcherMsgCancelling",
    "launcherMsgCheckStopped",
    "launcherMsgClientMissing",
    "launcherMsgClientStart",
    "launcherMsgCreateFailed",
    "launcherMsgDownloadFailed_few",
    "launcherMsgDownloadFailed_many",
    "launcherMsgDownloadFailed_one",
    "launcherMsgDownloadFailed_other",
    "launcherMsgDownloadStopped",
    "launcherMsgFolderBusy",
    "launcherMsgFolderInPlace",
    "launcherMsgFolderLock",
    "launcherMsgForeignLink",
    "launcherMsgLocalFileRead",
    "launcherMsgLocalManifest",
    "launcherMsgManifestDownload",
    "launcherMsgManifestExpired",
    "launcherMsgManifestNotFound",
    "launcherMsgManifestParse",
    "launcherMsgManifestPath",
    "launcherMsgManifestRead",
    "launcherMsgNoAnswer",
    "launcherMsgOpenFailed",
    "launcherMsgPreview",
    "launcherMsgReleaseNumberSave",
    "launcherMsgReleaseOlder",
    "launcherMsgReleaseUnnumbered",
    "launcherMsgReplaceFailed",
    "launcherMsgSelfUpdateBusy",
    "launcherMsgSelfUpdateDownload",
    "launcherMsgSelfUpdateHash",
    "launcherMsgSelfUpdateNoPath",
    "launcherMsgSelfUpdateReplace",
    "launcherMsgSelfUpdateStart",
    "launcherMsgSelfUpdateVerify",
    "launcherMsgSignatureInvalid",
    "launcherMsgSignatureMissing",
    "launcherMsgStartupCheckFailed",
    "launcherMsgWriteFailed",
    "launcherNetworkRetrying",
    "launcherNoUpdateServerAnswered",
    "launcherNoUpdateServerAnsweredTrying",
    "launcherNoticeUpdatedTitle",
    "launcherOk",
    "launcherOpenCacheFolderFailed",
    "launcherOpenCacheFolderNoPath",
    "launcherOpenCacheFolderTitle",
    "launcherOpenLinkFailedHint",
    "launcherOpenLinkFailedTitle",
    "launcherPatchComplete",
    "launcherPatchCompleteLog",
    "launcherPauseUpdate",
    "launcherPlay",
    "launcherPlayAnyway",
    "launcherPlayDownloadNeeded_few",
    "launcherPlayDownloadNeeded_many",
    "launcherPlayDownloadNeeded_one",
    "launcherPlayDownloadNeeded_other",
    "launcherPlaySkipRecheckLog",
    "launcherProblemsLink",
    "launcherProblemsTooltip",
    "launcherProgressFile",
    "launcherSelfUpdateBySystem",
    "launcherSelfUpdateCancel",
    "launcherSelfUpdateCancelled",
    "launcherSelfUpdateChangelog",
    "launcherSelfUpdateDownloadingTitle",
    "launcherSelfUpdateHint",
    "launcherSelfUpdateProgress",
    "launcherSelfUpdateProgressUnknown",
    "launcherSelfUpdateTitle",
    "launcherServerRowSite",
    "launcherServerSelected",
    "launcherSettingsParallelErrorBody",
    "launcherSettingsParallelErrorHint",
    "launcherSettingsSaveFailedHint",
    "launcherSettingsSavedLog",
    "launcherSettingsSpeedLimitErrorBody",
    "launcherSettingsSpeedLimitErrorHint",
    "launcherSettingsUpdatedStatus",
    "launcherStartupUpToDate",
    "launcherStartupUpdateAvailable",
    "launcherStartupUpdateAvailable_few",
    "launcherStartupUpdateAvailable_many",
    "launcherStartupUpdateAvailable_one",
    "launcherStartupUpdateAvailable_other",
    "launcherTelegram",
    "launcherTimeLeft",
    "launcherTransferProgress",
    "launcherUnreadCount",
    "launcherUpdateNeeded_few",
    "launcherUpdateNeeded_many",
    "launcherUpdateNeeded_one",
    "launcherUpdateNeeded_other",
    "launcherUpdateRunning",
    "launcherUpdateSourceLocalLabel",
    "launcherUpdateSourceReady",
    "launcherUpdateSourceUnknown",
    "launcherUpdaterFailedHint",
    "launcherUpdaterFailedTitle",
    "launcherUpdates",
    "launcherVersion",
    "launcherVersionLabel",
    "launcherWaitingForNetwork",
    "loadingFiles",
    "loadingTime",
    "logCleared",
    "logWaiting",
    "manageAccounts",
    "maxDownloads",
    "moreDetails",
    "myAccount",
    "news",
    "newsHide",
    "newsLoadErrorText",
    "newsLoadErrorTitle",
    "newsLoading",
    "newsNotFoundText",
    "newsNotFoundTitle",
    "no",
    "noAccounts",
    "noActiveDownloads",
    "noFilesForUpdate",
    "operationLog",
    "operationLogCollapse",
    "operationLogExpand",
    "overallProgress",
    "pageInfo",
    "patchCreation",
    "pathToGame",
    "pressStartUpdate",
    "processed",
    "processing",
    "protocol",
    "readyToWork",
    "registration",
    "removeSelected",
    "rows",
    "save",
    "saveToAppData",
    "scanningTime",
    "searchPageInfo",
    "selectedDirectory",
    "serverEntry",
    "settings",
    "settingsLoadError",
    "settingsTitle",
    "skipExistingArchives",
    "skipExistingArchivesHelp",
    "skipExistingDetail",
    "speed",
    "startArchiving",
    "startUpdateGame",
    "startingArchiving",
    "status",
    "statusAllFilesUpToDate",
    "statusCancelled",
    "statusChecking",
    "statusCompleted",
    "statusDownloadingTotal",
    "statusError",
    "statusErrorWithLog",
    "statusExtracting",
    "statusPaused",
    "statusReady",
    "statusUnknown",
    "stopArchiving",
    "stopCommandSent",
    "support",
    "totalFiles",
    "unknownError",
    "updateGame",
    "updateLabel",
    "updateLauncherButton",
    "updateNeeded",
    "uploadToFTP",
    "yes",
};

// Parsed on the first call and shared by all the tests. The ordered variant of the JSON type is
// needed because the default one sorts its keys, which would hide the order the first test
// compares. Invalid JSON throws out of the call.
const ordered_json& table() {
  static const ordered_json parsed = ordered_json::parse(launcher::resources::lang_json());
  return parsed;
}

// Looks up one text and records a failure when it is missing or not a string. The failure does not
// stop the test: the caller gets an empty string and goes on, so one run reports all the gaps.
std::string text(const std::string& lang, const std::string& key) {
  const auto& t = table();
  // The order of these tests matters: at() throws on an absent entry, so the language is checked
  // before the key, and the key before its type.
  if (!t.contains(lang) || !t.at(lang).contains(key) || !t.at(lang).at(key).is_string()) {
    ADD_FAILURE() << "no text for " << lang << "." << key;
    return {};
  }
  return t.at(lang).at(key).get<std::string>();
}

// ASCII letters and underscore may stand anywhere in a name, digits anywhere but first: "{a1}" is
// a placeholder, "{1a}" is not. Plain ranges are used so that the bytes of Cyrillic or Greek
// letters never count as name characters, whatever the locale.
bool is_name_char(char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
}

// Names of the "{name}" placeholders of a text. Fails the test on a brace
// that does not belong to a well-formed placeholder: such a text would show
// a raw brace or keep a placeholder that is never filled.
std::set<std::string> placeholders(const std::string& s) {
  // A set, so a name used twice in a text counts once, and word order may differ between languages
  // without a difference in the result.
  std::set<std::string> names;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The closing brace of a good placeholder is jumped over below, so one met here has no opener.
    if (s[i] == '}') {
      ADD_FAILURE() << "stray '}' in: " << s;
      continue;
    }
    if (s[i] != '{') continue;
    // Stops at the first character that cannot belong to a name. The second argument is true only
    // right after the brace, where a digit is not allowed.
    std::size_t end = i + 1;
    while (end < s.size() && is_name_char(s[end], end == i + 1)) ++end;
    // Three ways to be malformed: no name as in "{}", the text ending before the brace closes, or
    // another character inside as in "{a b}". The bounds test comes before s[end] is read.
    if (end == i + 1 || end >= s.size() || s[end] != '}') {
      ADD_FAILURE() << "stray '{' in: " << s;
      // Only the opening brace is skipped, so "{a b}" is reported twice: once for its opener and
      // once when the loop reaches the closing brace.
      continue;
    }
    // In "{count} files" the opener is at 0 and the closer at 6, so 6 - 0 - 1 = 5 characters from
    // position 1 give "count".
    names.insert(s.substr(i + 1, end - i - 1));
    // Leaves i on the closing brace, and the loop's own step then moves past it.
    i = end;
  }
  return names;
}

// The first "digits, optional spaces, '/', optional spaces, digits" in a
// text, as the page reads the files counter.
std::optional<std::pair<std::string, std::string>> first_count_pair(const std::string& s) {
  // Holds the bounds check for the scans below: past the end it answers false, so the digit loops
  // stop there without a test of their own.
  const auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Starts only at the first digit of a run. A later digit of the same run is followed by the
    // same characters, so it could not match where the first one failed.
    if (!digit(i) || (i > 0 && digit(i - 1))) continue;
    std::size_t k = i;
    while (digit(k)) ++k;
    // Kept as text and not turned into a number, so no length of digits can overflow.
    const auto a = s.substr(i, k - i);
    while (k < s.size() && s[k] == ' ') ++k;
    // No slash after the digits: the search goes on from the next i, so a lone number earlier in
    // the text does not hide a pair that follows it.
    if (k >= s.size() || s[k] != '/') continue;
    ++k;
    while (k < s.size() && s[k] == ' ') ++k;
    // Marks where the second number starts. In "37 / 1024" the slash is at 3, the space after it
    // is skipped and b0 is 5.
    const std::size_t b0 = k;
    while (digit(k)) ++k;
    // At least one digit must follow the slash. "37 / x" leaves k equal to b0, and the search
    // continues with the next start.
    if (k > b0) return std::pair{a, s.substr(b0, k - b0)};
  }
  return std::nullopt;
}

// Puts values into a copy of the text, one name after the other. A value is not searched again for
// its own name, but later pairs do see it, so the order of vars can matter. A name that the text
// lacks changes nothing.
std::string fill(std::string s, const std::vector<std::pair<std::string, std::string>>& vars) {
  for (const auto& [name, value] : vars) {
    const std::string token = "{" + name + "}";
    // The search resumes behind the inserted value. Starting again at the same place would never
    // end for a value that contains its own token.
    for (std::size_t at = s.find(token); at != std::string::npos; at = s.find(token, at + value.size()))
      s.replace(at, token.size(), value);
  }
  return s;
}

// Decodes UTF-8 into code points, so that letters can be compared by their place in Unicode
// instead of byte by byte. It does not validate: it expects well-formed text and only takes care
// not to read past the end.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length: 0xD0 shifted right by 5 is 6, so two bytes.
    // Whatever fits none of the first three patterns is taken as four.
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    // Keeps the payload bits of the first byte; each following byte adds six more. For the bytes
    // D0 90, 0xD0 & 0x1F is 0x10, shifted by six it is 0x400, and the low bits of 0x90 make it
    // 0x410, a Cyrillic letter.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    // May step past the end after a sequence that was cut short, which simply ends the loop.
    i += len;
  }
  return out;
}

// Both ends of the range are included and one hit is enough. The whole range counts, whether or
// not a code point in it is a letter.
bool has_letter_in(std::string_view s, char32_t first, char32_t last) {
  const auto cps = code_points(s);
  return std::any_of(cps.begin(), cps.end(), [&](char32_t c) { return c >= first && c <= last; });
}

TEST(LangTable, EveryLanguageHoldsEveryKeyInTheSameOrder) {
  ASSERT_TRUE(table().is_object());
  std::set<std::string> langs;
  for (const auto& [lang, _] : table().items()) langs.insert(lang);
  // Equality works both ways: a language missing from the table fails, and so does one the table
  // has but kLanguages does not.
  EXPECT_EQ(langs, std::set<std::string>(kLanguages.begin(), kLanguages.end()));

  for (const auto& lang : kLanguages) {
    SCOPED_TRACE(lang);
    // ASSERT leaves the test here, because at() on a missing language would throw and hide the
    // cause.
    ASSERT_TRUE(table().contains(lang));
    ASSERT_TRUE(table().at(lang).is_object());
    std::vector<std::string> keys;
    for (const auto& [key, _] : table().at(lang).items()) keys.push_back(key);
    // Vectors compare position by position, so a missing key, an extra one and a moved one all
    // fail. A new key therefore goes to the same place in every language and in kKeys.
    EXPECT_EQ(keys, kKeys);
  }
}

TEST(LangTable, EveryTextIsANonEmptyTrimmedString) {
  for (const auto& lang : kLanguages) {
    for (const auto& [key, value] : table().at(lang).items()) {
      SCOPED_TRACE(lang + "." + key);
      // Fatal because get<std::string>() throws on a value of another type.
      ASSERT_TRUE(value.is_string());
      const auto s = value.get<std::string>();
      // Fatal as well: front() and back() are undefined on an empty string.
      ASSERT_FALSE(s.empty());
      EXPECT_NE(s.front(), ' ');
      EXPECT_NE(s.back(), ' ');
      // Tabs and line breaks are refused anywhere in the text, while spaces are refused only at
      // the two ends.
      EXPECT_EQ(s.find_first_of("\t\r\n"), std::string::npos);
    }
  }
}

TEST(LangTable, PlaceholdersAreTheSameInEveryLanguage) {
  for (const auto& key : kKeys) {
    // English is the reference, so a placeholder added to one language has to be added to all.
    // English is also compared with itself, which can fail only through a missing text or a bad
    // brace.
    const auto reference = placeholders(text("en", key));
    for (const auto& lang : kLanguages) {
      // Placed before the lookups so that failures recorded inside text() and placeholders() also
      // name the language and the key.
      SCOPED_TRACE(lang + "." + key);
      EXPECT_EQ(placeholders(text(lang, key)), reference);
    }
  }
}

TEST(LangTable, KeysFilledWithValuesCarryExactlyThosePlaceholders) {
  using Names = std::set<std::string>;
  // An empty set is a requirement too: "statusPaused" must have no placeholder at all. The plural
  // forms of one message are listed one by one, since a form with a different name would fail only
  // for some counts. The unsuffixed "launcherStartupUpdateAvailable" takes {files} where its
  // plural forms take {count}, so the names cannot be copied between them.
  const std::map<std::string, Names> filled = {
      {"launcherFileCheckingStatus", {"server", "path"}},
      {"launcherDecompressingStatus", {"server", "path"}},
      {"launcherDownloadingLog", {"server", "path"}},
      {"launcherFilesCountLabel", {"done", "total"}},
      {"launcherStartupUpdateAvailable", {"files", "size"}},
      {"launcherStartupUpdateAvailable_one", {"count", "size"}},
      {"launcherStartupUpdateAvailable_few", {"count", "size"}},
      {"launcherStartupUpdateAvailable_many", {"count", "size"}},
      {"launcherStartupUpdateAvailable_other", {"count", "size"}},
      {"launcherWaitingForNetwork", {"seconds", "minutes"}},
      {"launcherMsgNoAnswer", {"minutes", "detail"}},
      {"launcherMirrorSwitched", {"from", "to"}},
      {"launcherPauseUpdate", {}},
      {"statusPaused", {}},
      {"launcherNetworkRetrying", {}},
      {"launcherTransferProgress", {"speed", "done", "total"}},
      {"launcherCountdownDays", {"days"}},
      {"launcherUpdateNeeded_one", {"count", "size"}},
      {"launcherUpdateNeeded_few", {"count", "size"}},
      {"launcherUpdateNeeded_many", {"count", "size"}},
      {"launcherUpdateNeeded_other", {"count", "size"}},
      {"launcherSelfUpdateChangelog", {"version"}},
      {"launcherSelfUpdateProgress", {"done", "total"}},
      {"launcherSelfUpdateProgressUnknown", {"done"}},
      {"statusError", {"error"}},
      {"autosaveError", {"error"}},
      {"launcherOpenCacheFolderFailed", {"error"}},
      {"launcherUnreadCount", {"count"}},
      {"launcherDiskSpaceShort", {"needed", "free", "path"}},
      {"launcherMsgClientMissing", {"path"}},
      {"launcherMsgClientStart", {"detail", "path"}},
      {"launcherMsgCreateFailed", {"detail", "path"}},
      {"launcherMsgDownloadFailed_few", {"count", "failed"}},
      {"launcherMsgDownloadFailed_many", {"count", "failed"}},
      {"launcherMsgDownloadFailed_one", {"count", "failed"}},
      {"launcherMsgDownloadFailed_other", {"count", "failed"}},
      {"launcherMsgFolderBusy", {"path"}},
      {"launcherMsgFolderInPlace", {"path"}},
      {"launcherMsgFolderLock", {"detail", "path"}},
      {"launcherMsgForeignLink", {"link", "path"}},
      {"launcherMsgDownloadStopped", {"detail", "path"}},
      {"launcherMsgLocalFileRead", {"detail", "path"}},
      {"launcherMsgLocalManifest", {"detail", "path"}},
      {"launcherMsgManifestDownload", {"detail"}},
      {"launcherMsgManifestExpired", {"date"}},
      {"launcherMsgManifestNotFound", {"detail"}},
      {"launcherMsgManifestParse", {"detail"}},
      {"launcherMsgManifestPath", {"detail", "path"}},
      {"launcherMsgManifestRead", {"detail"}},
      {"launcherMsgOpenFailed", {"detail", "path"}},
      {"launcherMsgReleaseNumberSave", {"detail"}},
      {"launcherMsgReleaseOlder", {"accepted", "number"}},
      {"launcherMsgReleaseUnnumbered", {"number"}},
      {"launcherMsgReplaceFailed", {"detail", "path"}},
      {"launcherMsgSelfUpdateDownload", {"detail"}},
      {"launcherMsgSelfUpdateNoPath", {"detail"}},
      {"launcherMsgSelfUpdateReplace", {"detail", "path"}},
      {"launcherMsgSelfUpdateStart", {"detail", "path"}},
      {"launcherMsgSelfUpdateVerify", {"detail", "path"}},
      {"launcherMsgStartupCheckFailed", {"detail"}},
      {"launcherMsgWriteFailed", {"detail", "path"}},
      {"launcherNoUpdateServerAnsweredTrying", {"label"}},
      {"launcherPlayDownloadNeeded_few", {"count", "size"}},
      {"launcherPlayDownloadNeeded_many", {"count", "size"}},
      {"launcherPlayDownloadNeeded_one", {"count", "size"}},
      {"launcherPlayDownloadNeeded_other", {"count", "size"}},
  };
  for (const auto& [key, names] : filled) {
    for (const auto& lang : kLanguages) {
      SCOPED_TRACE(lang + "." + key);
      // Both directions matter. A name missing from the text would silently drop its value, and an
      // additional one would stay on screen as a raw "{name}". This goes further than the previous
      // test, which passes when all the languages share the same wrong name.
      EXPECT_EQ(placeholders(text(lang, key)), names);
    }
  }
}

// Keys that the host, the markers and the page look up without values: a
// placeholder in them would reach the player as a raw "{name}".
TEST(LangTable, KeysLookedUpWithoutValuesHaveNoPlaceholders) {
  // A key that starts to receive values moves from here to the map in the test above; listed in
  // both places, it could not pass unless its set there is empty.
  const std::vector<std::string> plain = {
      // host and markers
      "launcherUpdateRunning",
      "launcherClientUpToDate",
      "launcherMandatoryUpdate",
      "launcherPlaySkipRecheckLog",
      "launcherPlayAnyway",
      "launcherStartupUpToDate",
      "launcherTimeLeft",
      "launcherUpdateSourceLocalLabel",
      "launcherUpdateSourceUnknown",
      "launcherUpdateSourceReady",
      "launcherUpdaterFailedTitle",
      "launcherUpdaterFailedHint",
      "launcherOpenLinkFailedTitle",
      "launcherOpenLinkFailedHint",
      "launcherOpenCacheFolderNoPath",
      "launcherOpenCacheFolderTitle",
      "launcherSettingsParallelErrorBody",
      "launcherSettingsParallelErrorHint",
      "launcherSettingsSpeedLimitErrorBody",
      "launcherSettingsSpeedLimitErrorHint",
      "downloadSpeedLimit",
      "launcherGameRunning",
      "launcherGameAlreadyRunning",
      "afterGameStartLabel",
      "afterGameStartStay",
      "afterGameStartMinimize",
      "afterGameStartClose",
      "gameArgumentsLabel",
      "launcherMirrorInUse",
      "launcherDownloadedCompressedNote",
      "launcherSettingsSaveFailedHint",
      "launcherSettingsSavedLog",
      "launcherSettingsUpdatedStatus",
      "unknownError",
      "launcherPatchComplete",
      "statusCancelled",
      "launcherSelfUpdateTitle",
      "launcherSelfUpdateHint",
      "launcherSelfUpdateBySystem",
      "updateLauncherButton",
      "launcherLater",
      "launcherMirrorErrorTitle",
      "launcherMirrorErrorIntro",
      "launcherSelfUpdateCancelled",
      "launcherMsgAllUpToDate",
      "launcherMsgCancelling",
      "launcherMsgCheckStopped",
      "launcherMsgPreview",
      "launcherMsgSelfUpdateBusy",
      "launcherMsgSelfUpdateHash",
      "launcherMsgSignatureInvalid",
      "launcherMsgSignatureMissing",
      "launcherNoUpdateServerAnswered",
      // the page
      "launcherSelfUpdateDownloadingTitle",
      "launcherSelfUpdateCancel",
      "cancel",
      "changelogLoadErrorText",
      "changelogLoadErrorTitle",
      "changelogLoading",
      "changelogNotFoundText",
      "changelogNotFoundTitle",
      "descSaveToAppData",
      "detailsTitle",
      "donations",
      "forum",
      "fullFileCheck",
      "langInterface",
      "launcherCancelUpdate",
      "launcherHeroBonusPrefix",
      "launcherHeroCountdownExpired",
      "launcherHeroServersUnavailable",
      "launcherMirrorAutoPick",
      "launcherMirrorPickServer",
      "launcherMirrorServerButton",
      "launcherOk",
      "launcherPlay",
      "launcherProblemsTooltip",
      "launcherProgressFile",
      "launcherUpdates",
      "loadingFiles",
      "loadingTime",
      "maxDownloads",
      "moreDetails",
      "myAccount",
      "news",
      "newsHide",
      "newsLoadErrorText",
      "newsLoadErrorTitle",
      "newsLoading",
      "newsNotFoundText",
      "newsNotFoundTitle",
      "operationLog",
      "operationLogCollapse",
      "operationLogExpand",
      "overallProgress",
      "pressStartUpdate",
      "registration",
      "save",
      "saveToAppData",
      "settings",
      "settingsTitle",
      "speed",
      "startUpdateGame",
      "support",
      "updateLabel",
      // names of the page's icon buttons
      "close",
      "languageTooltip",
      "launcherDiscord",
      "launcherMinimize",
      "launcherTelegram",
  };
  for (const auto& key : plain) {
    for (const auto& lang : kLanguages) {
      SCOPED_TRACE(lang + "." + key);
      // The braces are scanned by placeholders(), so a stray one fails here as well, even though
      // it yields no name. The text is printed because the set alone would not show what was
      // wrong.
      EXPECT_TRUE(placeholders(text(lang, key)).empty()) << text(lang, key);
    }
  }
}

// Only Russian and English are fixed word for word; the other languages are left to the general
// checks. Placeholders are compared unfilled, as part of the text.
TEST(LangTable, TextsOtherModulesDependOnAreExact) {
  struct Row {
    const char* key;
    const char* ru;
    const char* en;
  };
  // The first two rows also appear in the shipped-table tests of the i18n module, so a change of
  // wording has to be made in both places.
  const Row rows[] = {
      {"launcherUpdateRunning", "Обновление уже выполняется", "Update is already running"},
      {"launcherClientUpToDate", "Клиент уже актуален", "Client is already up to date"},
      {"launcherMandatoryUpdate", "Это обязательное обновление", "This update is mandatory."},
      {"launcherPlaySkipRecheckLog", "Запуск без повторной проверки файлов (уже проверено в этой сессии).",
       "Starting without a new file check (already verified this session)."},
      {"launcherFileCheckingStatus", "Проверка с {server}: {path}...", "Checking from {server}: {path}..."},
      {"launcherDownloadingLog", "Скачивание с {server}: {path}", "Downloading from {server}: {path}"},
      {"launcherFilesCountLabel", "Файлов: {done} / {total}", "Files: {done} / {total}"},
      {"launcherSelfUpdateChangelog", "Доступна новая версия {version}.", "A new version {version} is available."},
      {"statusError", "Ошибка: {error}", "Error: {error}"},
      {"launcherUpdateSourceLocalLabel", "локально", "Local"},
      {"launcherUpdateSourceUnknown", "—", "—"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    // The key is turned into a std::string for text(), and the comparison is by content, since one
    // side is a std::string.
    EXPECT_EQ(text("ru", row.key), row.ru);
    EXPECT_EQ(text("en", row.key), row.en);
  }
}

// The page reads the two numbers of the files counter back out of the text
// to draw the file bar; every language must keep "done / total" readable.
TEST(LangTable, FilesCounterKeepsBothNumbersReadableForThePage) {
  for (const auto& lang : kLanguages) {
    SCOPED_TRACE(lang);
    // Two numbers of different value and length, so that swapped or shortened ones are noticed.
    // English becomes "Files: 37 / 1024", from which the pair "37" and "1024" is read.
    const auto shown = fill(text(lang, "launcherFilesCountLabel"), {{"done", "37"}, {"total", "1024"}});
    // The first pair found is the one that counts, so a translation must not put another "number /
    // number" before the counter.
    const auto numbers = first_count_pair(shown);
    // Fatal, because reading an empty optional below would be undefined.
    ASSERT_TRUE(numbers.has_value()) << shown;
    EXPECT_EQ(numbers->first, "37");
    EXPECT_EQ(numbers->second, "1024");
  }
}

// The settings label is inserted as markup and must carry the clickable
// cache-folder element; every other text is shown as plain text.
TEST(LangTable, OnlyTheCacheFolderLabelCarriesMarkup) {
  for (const auto& lang : kLanguages) {
    for (const auto& key : kKeys) {
      SCOPED_TRACE(lang + "." + key);
      const auto s = text(lang, key);
      if (key == "saveToAppData") {
        // The id is matched with its quotes and exact spelling, so a translator may change the
        // words around the element but not this attribute.
        EXPECT_NE(s.find("id=\"open-appdata-archive-link\""), std::string::npos) << s;
        // Compares only the number of opening and closing angle brackets, which catches a tag cut
        // short in translation. It does not look at how the tags nest.
        EXPECT_EQ(std::count(s.begin(), s.end(), '<'), std::count(s.begin(), s.end(), '>'));
      } else {
        // Even a single "<" or ">" used as a sign fails, so an arrow or a comparison in a text has
        // to be worded differently.
        EXPECT_EQ(s.find_first_of("<>"), std::string::npos) << s;
      }
    }
  }
}

// The empty downloads list tells the player which button to press; it must
// name the button as it is labelled in the same language.
TEST(LangTable, EmptyDownloadsHintNamesTheUpdateButton) {
  for (const auto& lang : kLanguages) {
    SCOPED_TRACE(lang);
    // A plain substring search, so the hint must repeat the label letter for letter, in the same
    // case and without inflection. An empty label would be found in any text; that case is left to
    // the check for non-empty texts.
    EXPECT_NE(text(lang, "pressStartUpdate").find(text(lang, "startUpdateGame")), std::string::npos);
  }
}

// A text copied from English instead of translated is the usual fault of a
// table like this: Cyrillic and Greek texts must use their own script, and
// Spanish and Portuguese texts may equal the English one only where the word
// is the same in both languages.
TEST(LangTable, TextsAreTranslatedNotCopiedFromEnglish) {
  // Placeholders and signs only (the window splits the speed at its "/s").
  const std::set<std::string> language_neutral = {"launcherUpdateSourceUnknown", "launcherTransferProgress"};
  // A language with the range of code points its texts must draw from, both ends included. 0x0400
  // to 0x04FF is the Cyrillic block, 0x0370 to 0x03FF the Greek one.
  struct Script {
    const char* lang;
    char32_t first;
    char32_t last;
  };
  for (const Script& script :
       {Script{"ru", 0x0400, 0x04FF}, Script{"uk", 0x0400, 0x04FF}, Script{"el", 0x0370, 0x03FF}}) {
    for (const auto& key : kKeys) {
      // Skipped for all three scripts, since these texts hold no word that could show the script.
      if (language_neutral.contains(key)) continue;
      SCOPED_TRACE(std::string(script.lang) + "." + key);
      const auto s = text(script.lang, key);
      // One letter of the script is enough, so names and abbreviations in Latin letters may stand
      // inside a translated text.
      EXPECT_TRUE(has_letter_in(s, script.first, script.last)) << s;
    }
  }

  // Spanish and Portuguese share the Latin alphabet with English, so the script says nothing and
  // the whole text is compared instead. Each language has its own list: "no" is the same word in
  // Spanish but has to differ in Portuguese.
  const std::map<std::string, std::set<std::string>> same_as_english = {
      {"es",
       {"launcherUpdateSourceUnknown", "launcherUpdateSourceLocalLabel", "errorLabel", "fileStatusError",
        "launcherErrorPrefix", "statusError", "col_hash", "no", "launcherTransferProgress", "launcherCountdownDays"}},
      {"pt",
       {"launcherUpdateSourceUnknown", "launcherUpdateSourceLocalLabel", "col_hash", "launcherOk",
        "launcherTransferProgress", "launcherCountdownDays"}},
  };
  for (const auto& [lang, allowed] : same_as_english) {
    for (const auto& key : kKeys) {
      SCOPED_TRACE(lang + "." + key);
      // A listed key may equal the English text but does not have to, so an entry that is no
      // longer needed does not fail.
      if (allowed.contains(key)) continue;
      // Only a complete match fails; a single different character passes. A new text that is
      // rightly the same in both languages needs its key added to the list above.
      EXPECT_NE(text(lang, key), text("en", key));
    }
  }
}

}  // namespace

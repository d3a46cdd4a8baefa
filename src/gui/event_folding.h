#pragma once
// Which host events restate a piece of the page's state (the latest one
// wins) and which must reach the page as they are, in their order.
#include <string_view>

#include "core/channel.h"
#include "core/messages_fwd.h"

namespace launcher::gui {

// The part of the page an event changes. Events of one state kind supersede
// each other; log lines add up; distinct events (the end of a run, dialogs,
// offers) are applied one by one, after the state that came before them.
enum class EventKind {
  Status,      // statusText (status texts, the update source's readiness)
  Progress,    // fileProgress, totalProgress
  Log,         // logText: every line counts
  Labels,      // fileLabel, speedLabel, downloadedLabel
  Files,       // the active-downloads table (started, progress, finished)
  Count,       // filesCount
  Running,     // updateRunning
  Servers,     // homeHeroServers (the list or its failure)
  Mirror,      // mirrorPreferredUrl, mirrorActiveUrl
  SelfUpdate,  // selfUpdate: the launcher download's dialog
  Distinct,    // completed, failed, cancelled, mirror failure, dialogs, self-update offers
};

EventKind event_kind(const HostEvent& event);

// The window's event queue folds on arrival with this: a status, progress,
// labels, count, busy flag, server list, mirror pair or launcher download
// progress replaces the queued
// one of its kind, a file's progress the queued progress of the same file;
// a file's start or end keeps its place (and stops later progress of that
// file from folding behind it); log lines are all kept; distinct events are
// barriers.
ChannelFold fold_on_arrival(const HostEvent& event);

}  // namespace launcher::gui

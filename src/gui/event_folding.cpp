/*
 * Sorts host events by the part of the page they change and turns that into a queueing rule.
 * fold_on_arrival first settles the three per-file events, whose keys carry the path, and asks
 * event_kind about everything else. Neither function keeps state, so the answer depends on the
 * event alone.
 */
#include "gui/event_folding.h"

#include <string>

#include "core/messages.h"
#include "core/overloaded.h"

namespace launcher::gui {

// The catch-all lambda loses to an exact match, so an event type without a line of its own counts
// as Distinct.
EventKind event_kind(const HostEvent& event) {
  return std::visit(Overloaded{
                        [](const ev::StatusText&) { return EventKind::Status; },
                        [](const ev::UpdateSourceReady&) { return EventKind::Status; },
                        [](const ev::Progress&) { return EventKind::Progress; },
                        [](const ev::LogLine&) { return EventKind::Log; },
                        [](const ev::FileStarted&) { return EventKind::Files; },
                        [](const ev::ActiveFileProgress&) { return EventKind::Files; },
                        [](const ev::FileFinished&) { return EventKind::Files; },
                        [](const ev::TransferLabels&) { return EventKind::Labels; },
                        [](const ev::FilesCount&) { return EventKind::Count; },
                        [](const ev::UpdateRunning&) { return EventKind::Running; },
                        [](const ev::HomeHeroServers&) { return EventKind::Servers; },
                        [](const ev::HomeHeroServersFailed&) { return EventKind::Servers; },
                        [](const ev::MirrorSelection&) { return EventKind::Mirror; },
                        [](const ev::SelfUpdateProgress&) { return EventKind::SelfUpdate; },
                        [](const auto&) { return EventKind::Distinct; },
                    },
                    event);
}

ChannelFold fold_on_arrival(const HostEvent& event) {
  using K = ChannelFold::Kind;
  // Two progress reports for a.pak share the key "file:a.pak", so the later replaces the earlier.
  // The prefix keeps a path such as "status" apart from the fixed keys.
  if (const auto* p = std::get_if<ev::ActiveFileProgress>(&event)) return {K::Replace, "file:" + p->path};
  if (const auto* s = std::get_if<ev::FileStarted>(&event)) return {K::Touch, "file:" + s->path};
  if (const auto* f = std::get_if<ev::FileFinished>(&event)) return {K::Touch, "file:" + f->path};
  switch (event_kind(event)) {
    // Both status events share this key, so a source becoming ready replaces a queued status text.
    case EventKind::Status: return {K::Replace, "status"};
    case EventKind::Progress: return {K::Replace, "progress"};
    case EventKind::Labels: return {K::Replace, "labels"};
    case EventKind::Count: return {K::Replace, "count"};
    case EventKind::Running: return {K::Replace, "running"};
    case EventKind::Servers: return {K::Replace, "servers"};
    case EventKind::Mirror: return {K::Replace, "mirror"};
    case EventKind::SelfUpdate: return {K::Replace, "self-update"};
    case EventKind::Distinct: return {K::Barrier, {}};
    // Files cannot get this far, as its three event types returned above; log lines go on to Keep.
    case EventKind::Log:
    case EventKind::Files: break;
  }
  return {K::Keep, {}};
}

}  // namespace launcher::gui

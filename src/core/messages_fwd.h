#pragma once
// The names of the two message kinds between background work and the window,
// for code that only passes events and commands along (by reference, inside a
// sender or a receiver). Code that builds, sends or reads one includes
// "core/messages.h", which defines them.
#include <variant>

#include "core/channel.h"

namespace launcher {

namespace ev {
struct StatusText;
struct Progress;
struct LogLine;
struct FileStarted;
struct TransferLabels;
struct ActiveFileProgress;
struct FileFinished;
struct FilesCount;
struct UpdateFailed;
struct UpdateCompleted;
struct UpdateCancelled;
struct UpdateRunning;
struct SelfUpdateAvailable;
struct UpdateSourceReady;
struct HomeHeroServers;
struct HomeHeroServersFailed;
struct ShowMessage;
struct MirrorFailure;
struct MirrorSelection;
struct SelfUpdateProgress;
struct GameRunning;
struct FeedDocument;
}  // namespace ev

using HostEvent =
    std::variant<ev::StatusText, ev::Progress, ev::LogLine, ev::FileStarted, ev::TransferLabels, ev::ActiveFileProgress,
                 ev::FileFinished, ev::FilesCount, ev::UpdateFailed, ev::UpdateCompleted, ev::UpdateCancelled,
                 ev::UpdateRunning, ev::SelfUpdateAvailable, ev::UpdateSourceReady, ev::HomeHeroServers,
                 ev::HomeHeroServersFailed, ev::ShowMessage, ev::MirrorFailure, ev::MirrorSelection,
                 ev::SelfUpdateProgress, ev::GameRunning, ev::FeedDocument>;

namespace cmd {
struct StartGame;
struct StartCheck;
struct SetUpdateServer;
struct CancelUpdate;
struct Shutdown;
struct SetGameFolder;
}  // namespace cmd

using ControllerCommand = std::variant<cmd::StartGame, cmd::StartCheck, cmd::SetUpdateServer, cmd::CancelUpdate,
                                       cmd::Shutdown, cmd::SetGameFolder>;

using EventSender = Sender<HostEvent>;
using EventReceiver = Receiver<HostEvent>;
using CommandSender = Sender<ControllerCommand>;
using CommandReceiver = Receiver<ControllerCommand>;

}  // namespace launcher

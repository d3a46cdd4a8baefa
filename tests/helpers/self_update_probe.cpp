// A stand-in for the launcher that updates itself; built twice ("old" and
// "new") so that a test can tell which build ran.
//
//   self_update_probe update SOURCE KEY VERSION
//       checks SOURCE for a build newer than VERSION (KEY: the public key, "-"
//       for none) and updates itself; failures go to "events.txt" in the
//       working directory, as do the lines meant for the page ("log: ...").
//       Exit status 3: the update failed, 4: no offer.
//       It holds the single instance at "instance.lock" there, as the launcher
//       holds its own, and ends a second after it has started the new build.
//   self_update_probe
//       (how an updated build is started) claims that instance and writes its
//       build name to "marker.txt" in the working directory, followed by
//       " (second start)" when another process held the instance.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <variant>

#include "app/self_update.h"
#include "app/single_instance.h"
#include "app/version_check.h"
#include "core/log.h"
#include "core/messages.h"

#ifndef PROBE_BUILD
#error PROBE_BUILD must name the build
#endif

int main(int argc, char** argv) {
  using namespace launcher;
  log::install();
  auto claim = app::claim_single_instance(std::filesystem::path("instance.lock"), [] {});
  if (argc == 1) {
    const bool second = claim && claim->role == app::InstanceClaim::Role::Second;
    std::ofstream("marker.txt") << PROBE_BUILD << (second ? " (second start)" : "");
    return 0;
  }
  if (argc != 5 || std::string(argv[1]) != "update") return 2;
  if (claim) app::keep_for_process(std::move(claim->instance));
  Config config;
  config.server.update_server_url = argv[2];
  if (std::string(argv[3]) != "-") config.server.manifest_public_key = argv[3];

  auto [tx, rx] = make_channel<HostEvent>();
  std::ofstream events("events.txt");
  auto offer = check_launcher_version(config, argv[4], tx);
  if (!offer) {
    events << "check failed: " << offer.error() << "\n";
    return 3;
  }
  while (auto e = rx.try_recv()) {
    if (auto* l = std::get_if<ev::LogLine>(&*e)) events << "log: " << l->text << "\n";
  }
  if (!*offer) {
    events << "no offer\n";
    return 4;
  }
  SelfUpdateOptions options;
  // A process on its way out can take a while to end.
  options.platform.exit_process = [] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::_Exit(0);
  };
  auto updated = run_self_update(**offer, "en", tx, options);
  while (auto e = rx.try_recv()) {
    if (auto* m = std::get_if<ev::ShowMessage>(&*e)) events << "dialog: " << m->title << " | " << m->message << "\n";
  }
  return updated ? 0 : 3;
}

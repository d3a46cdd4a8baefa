#include "patcher/context.h"

#include "core/messages.h"

namespace launcher::patcher {

void PatcherContext::send(HostEvent event) const { (void)events.send(std::move(event)); }

void PatcherContext::log_line(std::string text) const { send(ev::LogLine{std::move(text)}); }

}  // namespace launcher::patcher

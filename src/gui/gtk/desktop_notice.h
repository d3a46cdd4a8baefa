#pragma once
// Desktop notifications through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications, over GIO's D-Bus), with the
// notification's default action (a click on it) reported back. Window thread only.
#include <cstdint>
#include <functional>
#include <string>

#include <gio/gio.h>

namespace launcher::gui {

class DesktopNotice {
 public:
  explicit DesktopNotice(std::function<void()> on_click) : on_click_(std::move(on_click)) {}
  ~DesktopNotice();
  DesktopNotice(const DesktopNotice&) = delete;
  DesktopNotice& operator=(const DesktopNotice&) = delete;

  // Shows (or replaces) the launcher's one notification; without a session
  // bus or a service nothing happens.
  void show(const std::string& app_name, const std::string& title, const std::string& body);

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self);
  static void on_sent(GObject* source, GAsyncResult* result, gpointer self);

  std::function<void()> on_click_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::uint32_t shown_id_ = 0;  // the service's id of the notification on screen, 0: none
};

}  // namespace launcher::gui

/*
 * Sends one notification over D-Bus and follows it by its id. show connects and subscribes on
 * first use, then sends without waiting for the reply; on_sent stores the id from that reply, and
 * on_signal compares incoming signals with it to run the click callback or to forget a closed
 * notification.
 */
#include "gui/gtk/desktop_notice.h"

#include <string_view>

#include "core/log.h"

namespace launcher::gui {

namespace {
// The service uses the same string for its bus name and its interface.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
}  // namespace

DesktopNotice::~DesktopNotice() {
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (bus_) g_object_unref(bus_);
}

void DesktopNotice::show(const std::string& app_name, const std::string& title, const std::string& body) {
  if (!bus_) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // bus_ stays null on failure, so the next show tries to connect again.
    if (!bus_) {
      log::get(log::kGui)->warn("Уведомление не показано: нет сеансовой шины D-Bus ({})", error ? error->message : "");
      if (error) g_error_free(error);
      return;
    }
    // Subscribed once, together with the connection, so repeated calls of show do not multiply the
    // click callback.
    subscription_ =
        g_dbus_connection_signal_subscribe(bus_, nullptr, kService, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           &DesktopNotice::on_signal, this, nullptr);
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions come in pairs of key and label; "default" is the key of a click on the notification
  // itself.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", title.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // Passing shown_id_ replaces the notification on screen, while 0 asks for a new one.
  // g_variant_new consumes both builders, and -1 leaves the expiry time to the service.
  g_dbus_connection_call(bus_, kService, kPath, kService, "Notify",
                         g_variant_new("(susssasa{sv}i)", app_name.c_str(), shown_id_, "", title.c_str(), body.c_str(),
                                       &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &DesktopNotice::on_sent, this);
}

void DesktopNotice::on_sent(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    log::get(log::kGui)->warn("Уведомление не показано: {}", error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  static_cast<DesktopNotice*>(self)->shown_id_ = id;
}

void DesktopNotice::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                              GVariant* parameters, gpointer self) {
  auto* notice = static_cast<DesktopNotice*>(self);
  const std::string_view name = signal ? signal : "";
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    // Signals may concern other programs' notifications, hence the comparison of ids.
    if (id != 0 && id == notice->shown_id_ && std::string_view(action ? action : "") == "default") notice->on_click_();
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // From here on the next show asks for a new notification.
    if (id == notice->shown_id_) notice->shown_id_ = 0;
  }
}

}  // namespace launcher::gui

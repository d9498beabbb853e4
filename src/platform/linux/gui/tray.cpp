/*
 * Shows a tray icon as a StatusNotifierItem on the session bus, with its menu exported through the
 * dbusmenu interface, and falls back to a GtkStatusIcon when there is no bus, no watcher, or the
 * watcher refuses the item. Tray::create fills one State, registers the item and menu objects with
 * one shared vtable, then watches the watcher's name. Each appearance sends a registration:
 * success hides the fallback, while a failure or the watcher vanishing shows it. The menu is flat:
 * bus id 0 is the root and id i + 1 is item i. Bus events and clicks in the fallback popup both
 * end in State::choose, which passes the item's id to the handler. Bus callbacks hold a raw
 * pointer to State, so its destructor cancels the pending call and unregisters before the memory
 * goes.
 */
#include "platform/linux/gui/tray.h"

#include <cstdint>
#include <tuple>
#include <optional>
#include <vector>

#include "platform/linux/gui/image.h"

namespace corvane::platform::gtk {

namespace {

// Object paths of the two exported objects; the item's Menu property points hosts at kMenuPath.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// The watcher's name is used both as its bus name and as its interface name in the registration
// call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Introspection data for the item. Reads of its properties go to on_get_property and its methods
// to on_method_call; only the first interface of the node is registered.
constexpr const char* kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Introspection data for the menu. The menu cannot change after create, so GetLayout always
// reports revision 1.
constexpr const char* kMenuXml = R"XML(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)XML";

// dbusmenu reads "_" as a mnemonic mark; a literal one is written twice.
std::string menu_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Doubling each underscore stops it being read as a mnemonic mark; for example, "Save_As"
    // becomes "Save__As".
    if (c == '_') out.push_back('_');
    out.push_back(c);
  }
  return out;
}

// "Ctrl+Shift+Q" as dbusmenu's shortcut: [["Control", "Shift", "Q"]].
GVariant* shortcut_variant(const std::string& accelerator) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  std::size_t start = 0;
  // The loop uses <= so that the segment after the last '+' is read. For "Ctrl+Shift+Q", the
  // segments start at 0, 5 and 11, and start becomes 13, which is past the size of 12, so the loop
  // stops.
  while (start <= accelerator.size()) {
    std::size_t end = accelerator.find('+', start);
    if (end == std::string::npos) end = accelerator.size();
    std::string key = accelerator.substr(start, end - start);
    // Each spelling of the control and command keys is reduced to the one name dbusmenu expects.
    if (key == "Ctrl" || key == "Control" || key == "CmdOrCtrl" || key == "CommandOrControl") key = "Control";
    if (key == "Super" || key == "Meta" || key == "Cmd" || key == "Command") key = "Super";
    // Empty segments are dropped, so "Ctrl++" yields only "Control" and a '+' key cannot be
    // written.
    if (!key.empty()) g_variant_builder_add(&keys, "s", key.c_str());
    start = end + 1;
  }
  GVariant* combination = g_variant_builder_end(&keys);
  // The shortcut property is a list of combinations ("aas"); this builds a list holding the one
  // combination.
  return g_variant_new_array(G_VARIANT_TYPE("as"), &combination, 1);
}

bool wanted(GVariant* names, const char* name) {
  // A missing or empty list of names means every property is wanted.
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  g_variant_iter_init(&iter, names);
  const gchar* each = nullptr;
  while (g_variant_iter_next(&iter, "&s", &each)) {
    if (g_strcmp0(each, name) == 0) return true;
  }
  return false;
}

}  // namespace

// Holds everything the bus callbacks and the fallback icon reach. Its address is the user data of
// every registration and signal, so it lives on the heap behind Tray and does not move.
struct Tray::State {
  GDBusConnection* connection = nullptr;
  std::string id;
  RgbaImage image;
  std::string tooltip;
  std::vector<MenuItem> menu;
  std::function<void(const std::string&)> on_menu_event;

  // An id of 0 means not registered or not watching; the destructor skips those.
  guint item_registration = 0;
  guint menu_registration = 0;
  guint watch = 0;
  // Cancelled on destruction so that a pending registration reply finds nothing left to touch.
  GCancellable* cancellable = nullptr;
  GtkStatusIcon* fallback = nullptr;
  // Built on the first popup and reused afterwards.
  GtkWidget* popup = nullptr;

  // The order matters: cancel the pending call, stop the watch so no new registration starts,
  // unregister both objects, and only then drop the fallback and the popup.
  ~State() {
    if (cancellable != nullptr) {
      g_cancellable_cancel(cancellable);
      g_object_unref(cancellable);
    }
    if (watch != 0) g_bus_unwatch_name(watch);
    if (connection != nullptr) {
      if (item_registration != 0) g_dbus_connection_unregister_object(connection, item_registration);
      if (menu_registration != 0) g_dbus_connection_unregister_object(connection, menu_registration);
      g_object_unref(connection);
    }
    hide_fallback();
    if (popup != nullptr) gtk_widget_destroy(popup);
  }

  // Item ids on the bus: 0 is the root, item i of the menu is i + 1.
  const MenuItem* item(gint32 bus_id) const {
    // With three items, ids 1 to 3 are valid; 0 (the root) and 4 both give nullptr.
    if (bus_id < 1 || static_cast<std::size_t>(bus_id) > menu.size()) return nullptr;
    return &menu[static_cast<std::size_t>(bus_id - 1)];
  }

  // The root reports only children-display, and an unknown id gives an empty dictionary. Every
  // item is visible, and a shortcut appears only when the item has an accelerator.
  GVariant* item_properties(gint32 bus_id, GVariant* names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (bus_id == 0) {
      if (wanted(names, "children-display")) g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (const MenuItem* entry = item(bus_id)) {
      if (wanted(names, "label")) g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menu_label(entry->text).c_str()));
      if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(entry->enabled));
      if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
      if (entry->accelerator && wanted(names, "shortcut")) {
        g_variant_builder_add(&props, "{sv}", "shortcut", shortcut_variant(*entry->accelerator));
      }
    }
    return g_variant_builder_end(&props);
  }

  // Only the root has children, each listed with depth 0 as a leaf. Any nonzero depth, including
  // -1 for "all", lists them. With two items the result is (0, {children-display}, [<(1, {...},
  // [])>, <(2, {...}, [])>]).
  GVariant* layout(gint32 bus_id, gint32 depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (bus_id == 0 && depth != 0) {
      for (std::size_t i = 0; i < menu.size(); ++i) {
        g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i + 1), 0, names));
      }
    }
    return g_variant_new("(i@a{sv}@av)", bus_id, item_properties(bus_id, names), g_variant_builder_end(&children));
  }

  void choose(gint32 bus_id) {
    const MenuItem* entry = item(bus_id);
    // Unknown ids, disabled items and a missing handler are all ignored.
    if (entry == nullptr || !entry->enabled || !on_menu_event) return;
    // A copy: the handler may end the program and with it this menu.
    std::string chosen = entry->id;
    on_menu_event(chosen);
  }

  // The popup is built from the same list in the same order as the bus menu. It uses plain labels,
  // since gtk_menu_item_new_with_label takes no mnemonic, so underscores are not doubled here.
  void pop_up_menu() {
    if (popup == nullptr) {
      popup = gtk_menu_new();
      for (std::size_t i = 0; i < menu.size(); ++i) {
        GtkWidget* entry = gtk_menu_item_new_with_label(menu[i].text.c_str());
        gtk_widget_set_sensitive(entry, menu[i].enabled);
        // The bus id stored on the widget lets a click go through choose exactly as a bus
        // "clicked" event does.
        g_object_set_data(G_OBJECT(entry), "corvane-bus-id", GINT_TO_POINTER(static_cast<gint>(i + 1)));
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                           static_cast<State*>(self)->choose(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "corvane-bus-id")));
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(popup), entry);
      }
      gtk_widget_show_all(popup);
    }
    // No triggering event is passed, so the menu opens at the current pointer position.
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
  }

  // Does nothing if the icon already exists, so repeated vanish or failure callbacks do not stack
  // icons. The status icon keeps its own reference to the pixbuf, so the local one is released
  // afterwards.
  void show_fallback() {
    if (fallback != nullptr) return;
    GdkPixbuf* pixbuf = pixbuf_from_image(image);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    fallback = gtk_status_icon_new_from_pixbuf(pixbuf);
    gtk_status_icon_set_tooltip_text(fallback, tooltip.c_str());
    gtk_status_icon_set_visible(fallback, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    // Left click ("activate") and right click ("popup-menu") open the same menu.
    auto open = +[](GtkStatusIcon*, gpointer self) { static_cast<State*>(self)->pop_up_menu(); };
    g_signal_connect(fallback, "activate", G_CALLBACK(open), this);
    g_signal_connect(fallback, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                       static_cast<State*>(self)->pop_up_menu();
                     }),
                     this);
  }

  void hide_fallback() {
    if (fallback == nullptr) return;
    // The handlers are disconnected before release so no later signal reaches this State.
    g_signal_handlers_disconnect_by_data(fallback, this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(fallback, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(fallback);
    fallback = nullptr;
  }

  void register_with_watcher() {
    // The connection's unique name identifies the item to the watcher. The reply goes to
    // on_registered and is tied to the cancellable.
    g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(connection)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &State::on_registered, this);
  }

  // Success hides the fallback. On cancellation the State may already be destroyed, so self is not
  // touched. Any other error shows the fallback.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      static_cast<State*>(self)->hide_fallback();
      return;
    }
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (!cancelled) static_cast<State*>(self)->show_fallback();
  }

  // Both objects share this handler. The item interface is matched by name; every other call is
  // treated as a dbusmenu call and dispatched by method name.
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* state = static_cast<State*>(self);
    if (g_strcmp0(interface, "org.kde.StatusNotifierItem") == 0) {
      // Every item method, including SecondaryActivate and Scroll, gets an empty reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // No handler of clicks on the icon itself: a host that asks for the menu this way gets it.
      if (g_strcmp0(method, "ContextMenu") == 0 || g_strcmp0(method, "Activate") == 0) state->pop_up_menu();
      return;
    }
    if (g_strcmp0(method, "GetLayout") == 0) {
      gint32 parent = 0;
      gint32 depth = 0;
      GVariant* names = nullptr;
      // "@as" gives a new reference to the names, which each return path releases.
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      // A parent other than the root must be an existing item.
      if (parent != 0 && state->item(parent) == nullptr) {
        g_variant_unref(names);
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
        return;
      }
      GVariant* layout = state->layout(parent, depth, names);
      g_variant_unref(names);
      // The revision is fixed at 1 because the menu never changes after create.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, layout));
    } else if (g_strcmp0(method, "GetGroupProperties") == 0) {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      GVariantIter iter;
      g_variant_iter_init(&iter, ids);
      gint32 id = 0;
      while (g_variant_iter_next(&iter, "i", &id)) {
        // Unknown ids are left out of the answer rather than turned into an error.
        if (id == 0 || state->item(id) != nullptr) {
          g_variant_builder_add(&out, "(i@a{sv})", id, state->item_properties(id, names));
        }
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    } else if (g_strcmp0(method, "GetProperty") == 0) {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &name);
      // GetProperty reuses item_properties by asking for just this one name. The new strv is sunk
      // so the unref below frees it.
      GVariant* names = g_variant_new_strv(&name, 1);
      g_variant_ref_sink(names);
      GVariant* props = state->item_properties(id, names);
      g_variant_unref(names);
      // The lookup returns a new reference or nullptr; the floating dictionary is sunk and
      // released either way.
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(g_variant_ref_sink(props));
      // An unknown id, or a property the item lacks (a shortcut without an accelerator), ends
      // here.
      if (value == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (g_strcmp0(method, "Event") == 0) {
      gint32 id = 0;
      const gchar* event = nullptr;
      // The event data and timestamp are skipped; the event name is borrowed from parameters.
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      if (id != 0 && state->item(id) == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
        return;
      }
      const bool clicked = g_strcmp0(event, "clicked") == 0;
      // The call is answered before choose, because the handler may end the program and this State
      // with it.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (clicked) state->choose(id);
    } else if (g_strcmp0(method, "EventGroup") == 0) {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      std::vector<gint32> clicked;
      gint32 id = 0;
      const gchar* event = nullptr;
      GVariant* data = nullptr;
      guint32 timestamp = 0;
      // Each step gives a new reference to data, released below. Unknown ids are reported back,
      // and clicks are collected to run after the reply.
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &timestamp)) {
        if (id != 0 && state->item(id) == nullptr) {
          g_variant_builder_add(&errors, "i", id);
        } else if (g_strcmp0(event, "clicked") == 0) {
          clicked.push_back(id);
        }
        g_variant_unref(data);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      // As with Event, handlers run only after the reply has been sent.
      for (gint32 each : clicked) state->choose(each);
    } else if (g_strcmp0(method, "AboutToShow") == 0) {
      // False means no update is needed, since the menu is fixed.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (g_strcmp0(method, "AboutToShowGroup") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
  }

  // dbusmenu reads get fixed values. Item reads get empty names and no overlay or attention
  // pixmaps, and IconPixmap carries the one image.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                   const gchar* property, GError** error, gpointer self) {
    auto* state = static_cast<State*>(self);
    auto is = [property](const char* name) { return g_strcmp0(property, name) == 0; };
    if (g_strcmp0(interface, "com.canonical.dbusmenu") == 0) {
      // dbusmenu protocol version 3, with text running left to right.
      if (is("Version")) return g_variant_new_uint32(3);
      if (is("TextDirection")) return g_variant_new_string("ltr");
      if (is("Status")) return g_variant_new_string("normal");
      if (is("IconThemePath")) return g_variant_new_strv(nullptr, 0);
    } else {
      auto no_pixmaps = [] { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); };
      if (is("Category")) return g_variant_new_string("ApplicationStatus");
      if (is("Id")) return g_variant_new_string(state->id.c_str());
      if (is("Title")) return g_variant_new_string("");
      if (is("Status")) return g_variant_new_string("Active");
      if (is("WindowId")) return g_variant_new_int32(0);
      if (is("IconName") || is("OverlayIconName") || is("AttentionIconName") || is("AttentionMovieName")) {
        return g_variant_new_string("");
      }
      if (is("IconPixmap")) {
        GVariant* pixmap = argb_pixmap_variant(state->image);
        // A one-element array holding the ARGB pixmap built from the stored image on each read.
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
      }
      if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return no_pixmaps();
      // The tooltip text goes in the title slot of (icon name, pixmaps, title, description).
      if (is("ToolTip")) return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), state->tooltip.c_str(), "");
      // Tells the host that the icon is a menu, so a click shows it.
      if (is("ItemIsMenu")) return g_variant_new_boolean(TRUE);
      if (is("Menu")) return g_variant_new_object_path(kMenuPath);
    }
    // Any name not matched above, on either interface, is reported as an unknown property.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", property);
    return nullptr;
  }
};

// State is filled in before the image check, so every failure return frees it through the Tray's
// destruction.
Result<std::unique_ptr<Tray>> Tray::create(GDBusConnection* connection, std::string id, const RgbaImage& image,
                                           std::string tooltip, std::vector<MenuItem> menu,
                                           std::function<void(const std::string&)> on_menu_event) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->state_ = std::make_unique<State>();
  State& state = *tray->state_;
  state.id = std::move(id);
  state.image = image;
  state.tooltip = std::move(tooltip);
  state.menu = std::move(menu);
  state.on_menu_event = std::move(on_menu_event);
  // An empty image is rejected before anything is registered.
  if (state.image.pixels.empty()) return make_error("the tray icon has no image");

  // Without a bus connection, only the status icon is possible.
  if (connection == nullptr) {
    state.show_fallback();
    return tray;
  }

  // The extra reference is released in ~State.
  state.connection = G_DBUS_CONNECTION(g_object_ref(connection));
  state.cancellable = g_cancellable_new();
  // One static vtable serves both objects; &state as user data stays valid because State lives on
  // the heap.
  static const GDBusInterfaceVTable vtable{&State::on_method_call, &State::on_get_property, nullptr, {}};
  GError* error = nullptr;
  // The item is registered first, then the menu. If the menu fails, the returned error destroys
  // the tray, whose State unregisters the item and releases the connection.
  for (auto [xml, path, registration] : {std::tuple{kItemXml, kItemPath, &state.item_registration},
                                         std::tuple{kMenuXml, kMenuPath, &state.menu_registration}}) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
    if (node != nullptr) {
      *registration = g_dbus_connection_register_object(state.connection, path, node->interfaces[0], &vtable, &state,
                                                        nullptr, &error);
      g_dbus_node_info_unref(node);
    }
    // A parse failure leaves the registration at 0 and reaches this error return too.
    if (*registration == 0) {
      std::string text = std::string("cannot create the tray icon: ") + (error != nullptr ? error->message : "unknown error");
      if (error != nullptr) g_error_free(error);
      return make_error(text);
    }
  }

  // The watch calls the first handler when the watcher's name has an owner, including one present
  // at start, and the second when it has none. So the icon moves between the bus item and the
  // fallback as the watcher comes and goes.
  state.watch = g_bus_watch_name_on_connection(
      state.connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) { static_cast<State*>(self)->register_with_watcher(); },
      +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<State*>(self)->show_fallback(); }, &state, nullptr);
  return tray;
}

// Defaulted here, where State is a complete type, so unique_ptr<State> can delete it.
Tray::~Tray() = default;

}  // namespace corvane::platform::gtk

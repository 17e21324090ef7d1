/*
 * Builds GdkEvent structures by hand and feeds them to gtk_main_do_event, which routes them as if
 * the window system had sent them. Pointer events name the widget's own GdkWindow and the seat's
 * pointer. Key events name the toplevel's window and the seat's keyboard, with key codes looked up
 * in the display's keymap. Each event holds its own reference to its window and is freed right
 * after dispatch.
 */
#include "shell/synthetic_input.h"

#include <glib.h>

#include <optional>

namespace tavrin::shell {
namespace {

GdkDevice* pointer_of(GtkWidget* widget) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

GdkDevice* keyboard_of(GtkWidget* widget) {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

// Hands `event` to GTK's dispatcher, which frees nothing of it; the caller's reference is
// dropped here.
void dispatch(GdkEvent* event) {
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Only the union member matching `type` is filled. Motion and scroll have their own structs; every
// other type, here press and release, uses the button struct.
GdkEvent* pointer_event(GtkWidget* widget, GdkEventType type) {
  GdkEvent* event = gdk_event_new(type);
  // gdk_event_free drops this reference.
  GdkWindow* window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  switch (type) {
    case GDK_MOTION_NOTIFY:
      event->motion.window = window;
      event->motion.time = GDK_CURRENT_TIME;
      break;
    case GDK_SCROLL:
      event->scroll.window = window;
      event->scroll.time = GDK_CURRENT_TIME;
      break;
    default:
      event->button.window = window;
      event->button.time = GDK_CURRENT_TIME;
      break;
  }
  gdk_event_set_device(event, pointer_of(widget));
  return event;
}

void send_motion(GtkWidget* widget, double x, double y) {
  GdkEvent* event = pointer_event(widget, GDK_MOTION_NOTIFY);
  event->motion.x = x;
  event->motion.y = y;
  dispatch(event);
}

void send_button(GtkWidget* widget, GdkEventType type, double x, double y) {
  GdkEvent* event = pointer_event(widget, type);
  event->button.x = x;
  event->button.y = y;
  event->button.button = 1;
  // The release reports button 1 as held, because the state field describes the moment before the
  // event.
  if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
  dispatch(event);
}

struct KeyStroke {
  guint keyval = 0;
  guint16 hardware_keycode = 0;
  guint8 group = 0;
  GdkModifierType state = GdkModifierType(0);
};

// The stroke that gives `keyval` on the display's keyboard map: its key code, and Shift
// when the symbol sits on the key's second level.
KeyStroke stroke_for(GtkWidget* widget, guint keyval, GdkModifierType state) {
  // Key code 0, group 0 and the caller's modifiers stay as they are when the keymap has no entry
  // for `keyval`.
  KeyStroke stroke{keyval, 0, 0, state};
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(widget)), keyval, &keys,
                                        &count) &&
      count > 0) {
    // Only the first keymap entry is used; a symbol reachable from several keys or groups takes
    // whichever GDK lists first.
    stroke.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    stroke.group = static_cast<guint8>(keys[0].group);
    // Level 1 is the shifted level, so a symbol such as an uppercase letter gets Shift added to
    // the caller's state.
    if (keys[0].level == 1) stroke.state = GdkModifierType(stroke.state | GDK_SHIFT_MASK);
  }
  g_free(keys);
  return stroke;
}

void send_key(GtkWidget* widget, GdkEventType type, const KeyStroke& stroke) {
  GdkEvent* event = gdk_event_new(type);
  // Key events go to the toplevel's window, while pointer events target the widget's own window.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(widget))));
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = stroke.state;
  event->key.keyval = stroke.keyval;
  event->key.hardware_keycode = stroke.hardware_keycode;
  event->key.group = stroke.group;
  event->key.is_modifier = FALSE;
  // The deprecated text fields, which gdk_event_free releases.
  gunichar character = gdk_keyval_to_unicode(stroke.keyval);
  // g_unichar_to_utf8 writes at most six bytes and no terminator, so the zeroed eight-byte buffer
  // stays NUL-terminated. A control character such as Return leaves it empty.
  char utf8[8] = {};
  if (character != 0 && g_unichar_isprint(character)) g_unichar_to_utf8(character, utf8);
  event->key.string = g_strdup(utf8);
  event->key.length = static_cast<gint>(strlen(utf8));
  gdk_event_set_device(event, keyboard_of(widget));
  dispatch(event);
}

void stroke_key(GtkWidget* widget, const KeyStroke& stroke) {
  send_key(widget, GDK_KEY_PRESS, stroke);
  send_key(widget, GDK_KEY_RELEASE, stroke);
}

std::optional<GdkModifierType> modifier_named(const std::string& name) {
  if (name == "Shift") return GDK_SHIFT_MASK;
  if (name == "Control") return GDK_CONTROL_MASK;
  if (name == "Alt") return GDK_MOD1_MASK;
  return std::nullopt;
}

}  // namespace

void activate_window(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  // The focus-in event is addressed to the toplevel's window; then the widget takes the keyboard
  // focus inside it.
  event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
  event->focus_change.in = TRUE;
  gdk_event_set_device(event, keyboard_of(widget));
  dispatch(event);
  gtk_widget_grab_focus(widget);
}

void move_pointer(GtkWidget* widget, double x, double y) { send_motion(widget, x, y); }

void click(GtkWidget* widget, double x, double y, int count) {
  // One motion first, so the page sees the pointer over the target before any press.
  send_motion(widget, x, y);
  // Example: count 2 sends motion, press, release, press, release; count 0 sends only the motion.
  for (int i = 0; i < count; ++i) {
    send_button(widget, GDK_BUTTON_PRESS, x, y);
    // GTK adds the 2BUTTON_PRESS of a double click itself only for events from the window
    // system; the page counts clicks from the presses' timing and position.
    send_button(widget, GDK_BUTTON_RELEASE, x, y);
  }
}

void scroll_wheel(GtkWidget* widget, double x, double y, int steps) {
  send_motion(widget, x, y);
  // Example: steps -3 sends three GDK_SCROLL_UP events; steps 0 sends only the motion.
  for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) {
    GdkEvent* event = pointer_event(widget, GDK_SCROLL);
    event->scroll.x = x;
    event->scroll.y = y;
    event->scroll.direction = steps < 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
    dispatch(event);
  }
}

bool type_text(GtkWidget* widget, std::string_view text) {
  // Validated up front, so an invalid string types nothing rather than failing partway.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  const char* end = text.data() + text.size();
  for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
    gunichar character = g_utf8_get_char(at);
    // A line break becomes Return; every other character takes the keyval gdk_unicode_to_keyval
    // gives it.
    guint keyval = character == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(character);
    stroke_key(widget, stroke_for(widget, keyval, GdkModifierType(0)));
  }
  return true;
}

bool press_key(GtkWidget* widget, const std::string& key, const std::vector<std::string>& modifiers) {
  guint keyval = gdk_keyval_from_name(key.c_str());
  // gdk_keyval_from_name gives GDK_KEY_VoidSymbol for an unknown name; 0 is refused as well.
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return false;
  GdkModifierType state = GdkModifierType(0);
  // Every modifier name is checked before any event is sent, so one unknown name fails the whole
  // call. A repeated name only sets the same bit again.
  for (const auto& name : modifiers) {
    auto mask = modifier_named(name);
    if (!mask) return false;
    state = GdkModifierType(state | *mask);
  }
  // stroke_for may add Shift on top of these: press_key with "A" sends Shift even when "Shift" is
  // not listed.
  stroke_key(widget, stroke_for(widget, keyval, state));
  return true;
}

}  // namespace tavrin::shell

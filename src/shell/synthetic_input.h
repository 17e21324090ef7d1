// Input events made up inside the process and handed to GTK as the window system would
// deliver them: pointer motion, clicks, wheel steps and key strokes reach the web view
// through its ordinary event handlers, so the page sees trusted events and user gestures
// (the input method commits typed text, a click focuses a field, Tab moves the focus).
// Nothing goes through the X server, so windows of other programs on the same display
// neither see these events nor disturb them. Used by the automation mode only. Main
// thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

// Tells the window it became the active one and puts the keyboard focus on `widget`, as
// a window manager does when the user switches to the window.
void activate_window(GtkWidget* widget);

// Moves the pointer to (`x`, `y`), in the widget's coordinates.
void move_pointer(GtkWidget* widget, double x, double y);

// Moves there, then presses and releases the primary button `count` times (2: a double
// click).
void click(GtkWidget* widget, double x, double y, int count = 1);

// Turns the wheel `steps` steps at (`x`, `y`): positive scrolls down, negative up.
void scroll_wheel(GtkWidget* widget, double x, double y, int steps);

// Types `text` (UTF-8) one character at a time, each a key press and release; a line
// break is the Return key. Characters the keyboard map lacks are sent by their key
// symbol alone. False when `text` is not valid UTF-8 (nothing is typed then).
bool type_text(GtkWidget* widget, std::string_view text);

// Presses and releases the key named `key` (a GDK key name: "Return", "Tab", "Escape",
// "BackSpace", "Down", "a", ...) with `modifiers` held ("Shift", "Control", "Alt").
// False, with nothing sent, for an unknown key or modifier name.
bool press_key(GtkWidget* widget, const std::string& key, const std::vector<std::string>& modifiers = {});

}  // namespace tavrin::shell

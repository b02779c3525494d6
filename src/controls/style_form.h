#pragma once
// The styling every form applies once it has built its controls: the interface font, a
// fixed-pitch font for edits, and label colours chosen by each label's "tag" property.

#include <QString>

class QWidget;

// The first of "Tahoma", "Arial" that is installed, else a metric-compatible face; looked up
// once per process.
QString interface_font_family();

// Tags (the integer dynamic property "tag"): edits, combo boxes and memos with tag 0 get
// "Lucida Console" 9 (or its substitute); labels with tag 1 green, 2 red, 3 navy, 4 bold,
// 5 green bold.
void style_form(QWidget* form);

// What assistive technology (AT-SPI through Qt) sees of the layer's windows,
// as Windows' accessibility shows a dialog: the dialog is a dialog named by
// its title, a static that draws no text is a graphic named by its window
// text, and a control without text of its own is named after the static
// text just before it in the dialog's order, which also labels it.
#pragma once

#include "WinTypes.h"

#include <QAccessible>

class QLabel;
class QWidget;

namespace user {

// Statics that show their window text; the others (frames, rectangles,
// pictures) keep it only as their name and read as graphics. Windows gives
// the graphic role to icon and bitmap statics only; here every static that
// draws no text is one, since here such a static only ever frames a picture.
bool IsTextStatic(DWORD style);

// Gives the widget its role. Called right after the widget is made: its first
// title or text already asks Qt for its accessible interface, which Qt keeps.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// The static's text has become `text`: the label and the control it names
// tell assistive technology that their names changed.
void SetStaticText(QLabel* label, const QString& text);

} // namespace user

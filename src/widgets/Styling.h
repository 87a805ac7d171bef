#pragma once
// The program's look: its colours, its font, and the walk that colours a
// window's controls once, when the window is created.

#include <QColor>
#include <QFont>

class QApplication;
class QWidget;

namespace style {

inline const QColor kBackgroundBlue(195, 218, 232); // windows, panels, group boxes, grid titles
inline const QColor kTitleBlue(10, 36, 106);        // header titles
inline const QColor kButtonBlue(166, 202, 240);     // buttons
inline const QColor kFrameBlue(138, 164, 191);      // frames of edits, drop-downs, date pickers
inline const QColor kInfoTip(255, 255, 225);        // key columns of the customer grid
inline const QColor kLoginButton(250, 210, 89);     // the login window's buttons

// Style and font of the whole program; call once after the application exists.
void applyApplicationLook(QApplication &app);
QFont uiFont(int pixelSize, bool bold = false);

// Colours and frames the controls of `window` by their exact class (a
// subclass of a styled control is left alone).
void applyWindowWalk(QWidget *window);

void setBackground(QWidget *widget, const QColor &color);
void setButtonColor(QWidget *button, const QColor &color);

} // namespace style

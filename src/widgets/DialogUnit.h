#pragma once
// The window every dialog of the program derives from: a header band with a
// picture and a title, a footer band with the exit button, the program's
// colours applied once when the window is created, and release on close.
//
// A derived window builds its controls into clientArea() and the footer,
// then calls FormCreate() as the last step of its constructor.

#include "Controls.h"

#include <QDialog>

class QHBoxLayout;
class QKeyEvent;

class TfrmDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDialog(QWidget *parent = nullptr);
    ~TfrmDialog() override;

    PlainPanel *Panel1; // header band
    Bevel *Bevel1;      // line under the header (hidden)
    Picture *Image_bG;  // header picture
    QLabel *Label1;     // header title
    Picture *Image1;    // spot at the right end of the header
    PlainPanel *Panel2; // footer band
    Bevel *Bevel2;      // line along the top of the footer
    GlyphButton *RzBtn_Exit;

    // Where a derived window puts its controls.
    QWidget *clientArea() const { return m_client; }
    // Adds a button to the footer, left of the exit button.
    void addFooterButton(QPushButton *button);
    // Fixes the size of the window's client area (a fixed dialog border).
    void setClientSize(int width, int height);
    // Leaves the title bar empty.  An empty title would not do: the window
    // system shows the program's name in its place.
    void setEmptyCaption();

protected:
    // Creation work: the styling walk.  Derived windows with creation work of
    // their own override it and call this first.
    virtual void FormCreate();
    // Work done when the window is first shown (filling its lists, ...).
    virtual void FormShow() {}
    // Closing work; the window is released afterwards.  Overrides call this first.
    virtual void FormClose() {}
    // Sees every key typed in the window before its control does; return
    // true to swallow it.  The template's does nothing.
    virtual bool FormKeyPress(QKeyEvent *event);
    // A key handling windows may choose: Esc closes the window, Enter moves
    // to the next control (a focused button takes it as a press).
    bool EscClosesEnterMovesOn(QKeyEvent *event);
    void RzBtn_ExitClick();

    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutHeader();
    QWidget *m_client;
    QHBoxLayout *m_footerButtons;
    bool m_created = false;
    bool m_shown = false;
    bool m_closed = false;
    QEvent *m_previewed = nullptr;
};

#pragma once
// The borderless start-up window in which the operator logs in.  exec()
// returns Accepted after a successful login; any other way out (three wrong
// passwords, "取消", closing) ends the program.

#include "Controls.h"

#include <QDialog>

class TFrm_Login : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Login(QWidget *parent = nullptr);

    Picture *Image2;
    QLabel *Label2;
    QLabel *Label3;
    DropDown *RzCmb_WorkID;
    FramedEdit *ed_Password;
    GlyphButton *RzBit_Login;
    GlyphButton *RzBit_Cancel;
    GlyphButton *RzBit_Server; // team mode: which server to work on

    int iErrCount = 0;

    void FormShow();
    void RzCmb_WorkIDChange();
    void RzBit_LoginClick();
    void RzBit_CancelClick();
    // Changes the server settings and opens the database they name.
    void RzBit_ServerClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Ends the program from the login.
    void halt();
    bool m_shown = false;
};

#pragma once
// Team mode's settings: which PostgreSQL server the program works on (host,
// port, database, user), kept per user; the password only for this run, or
// from the PostgreSQL client's password file.  "使用本机数据库" goes back
// to the database file.

#include "DialogUnit.h"

class TFrm_ServerSet : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_ServerSet(QWidget *parent = nullptr);

    FramedEdit *RzEd_Host = nullptr;
    FramedEdit *RzEd_Port = nullptr;
    FramedEdit *RzEd_DataBase = nullptr;
    FramedEdit *RzEd_User = nullptr;
    FramedEdit *RzEd_PassWord = nullptr;
    QLabel *RzLab_Note = nullptr;
    GlyphButton *RzBit_OK = nullptr;
    GlyphButton *RzBit_Local = nullptr;

    void FormShow() override;
    // Connects with what the fields say; keeps the setting when that works.
    void RzBit_OKClick();
    // Removes the setting: the program opens its database file again.
    void RzBit_LocalClick();
};

// Shows the settings.  True when the operator changed them: the program
// then opens its database again (ProgramConnStr).
bool EditServerSettings(QWidget *parent);

#pragma once
// Backup and restore: copies the database file into dated, compacted backups
// and puts a chosen backup back in its place.  While the window is open the
// shared connection is closed; closing the window opens it again.

#include "DialogUnit.h"

#include <functional>

class TFrm_BackUpRecover : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_BackUpRecover(QWidget *parent = nullptr);
    ~TFrm_BackUpRecover() override;

    PageControl *RzPageControl1;
    QWidget *TabSheet1; // 数据备份
    QWidget *TabSheet2; // 数据恢复
    FramedEdit *RzEd_BackUpPath;
    GlyphButton *RzBit_OpenPath;
    GlyphButton *RzBit_BackUP;
    FramedEdit *RzEd_Recover;
    GlyphButton *RzBit_OpenFile;
    GlyphButton *RzBit_Recover;

    // The copy of the database that the last restore kept before replacing
    // it ("恢复前_<date>_<time>.mdb"); empty before any restore.
    QString sSafetyCopy;

    // True from opening until the compaction is done, and while a backup or
    // a restore runs.
    bool isBusy() const { return m_busy; }
    // How long long work runs before its progress dialog appears (ms).
    static int iProgressDelay;

    // The database file, and the name a backup made now gets in `folder`.
    static QString DatabaseFile();
    static QString BackupName(const QString &folder, const QString &prefix = QString());

    void RzBit_OpenPathClick();
    void RzBit_BackUPClick();
    void RzBit_OpenFileClick();
    void RzBit_RecoverClick();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CompactOnOpening();
    // Runs `work` as long work (LongWork) while the window counts as busy.
    // The result of `work`; false when it threw.
    bool RunLongWork(const QString &label, std::function<bool()> work);
    // Opens the shared connection again; if the restored file cannot serve,
    // the database kept by the restore goes back first.
    void ReopenConnection();

    bool m_busy = false;
};

extern TFrm_BackUpRecover *Frm_BackUpRecover;

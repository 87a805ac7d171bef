#pragma once
// The reminder list ("今日提醒"): complaints not yet handled, customers in
// use not followed up for a number of days, and main contacts with a
// birthday in the coming week.  A double click names the customer and the
// tab to show; the opener takes the operator there.

#include "DataGrid.h"
#include "DialogUnit.h"
#include "RecordSet.h"

class TFrm_Remind : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_Remind(QWidget *parent = nullptr);

    FramedEdit *RzEd_Days;
    GlyphButton *RzBit_Refresh;
    GlyphButton *RzBit_Open;
    PageControl *RzPageCtr_Remind;
    DataGrid *DBGrid_Tell;
    DataGrid *DBGrid_Follow;
    DataGrid *DBGrid_Birth;
    RecordSet *Ado_Tell;
    RecordSet *Ado_Follow;
    RecordSet *Ado_Birth;

    // The customer last chosen and the customer manager's tab for it.
    QString sChosenCode;
    int iChosenTab = -1;

    // Runs the three lists again.
    void Refresh();
    void RzEd_DaysDone();
    // Takes the current row of the shown list.
    void OpenCurrent();

    // The "not followed up for" setting (per user; 30 until changed).
    static int FollowDays();
    static void SetFollowDays(int days);
    // True when any of the three lists has an entry today.
    static bool HasEntries();

signals:
    void customerChosen(const QString &customCode, int tab);

protected:
    void FormShow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateCaptions();
};

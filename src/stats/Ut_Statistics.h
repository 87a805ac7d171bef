#pragma once
// The statistics window: over a period (this month, quarter, year or a
// chosen range) and optional salesman, industry and province filters, four
// pages — sales, quotes to trades, activity, customers — each a chart beside
// its table.  A chart can be saved as a picture; a page printed or saved as
// PDF with its title, period and date.

#include "DataGrid.h"
#include "DialogUnit.h"
#include "RecordSet.h"
#include "StatQueries.h"

#include <QChartView>
#include <functional>

class QPagedPaintDevice;
class QPrinter;

// One page: the choice of table (when the page has several), a note on what
// is counted, the chart and the table.
class StatPage : public QWidget {
    Q_OBJECT
public:
    StatPage(const QList<QPair<stats::View, QString>> &views, QWidget *parent = nullptr);

    stats::View view() const;
    QString viewCaption() const;
    // Runs the chosen table for `filter` and draws its chart.
    void run(const stats::Filter &filter);

    DropDown *cmb_View; // the table to show (hidden when there is one)
    QLabel *lbl_Note;   // what is counted
    QChartView *chartView;
    QLabel *lbl_NoData; // "没有数据" over an empty chart
    DataGrid *grid;
    RecordSet *rows;

signals:
    void viewChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPair<stats::View, QString>> m_views;
};

class TFrm_Statistics : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_Statistics(QWidget *parent = nullptr);

    DropDown *RzCmb_Period;
    DatePicker *RzDTP_From;
    DatePicker *RzDTP_To;
    DropDown *RzCmb_YWY;
    DropDown *RzCmb_Trade;
    DropDown *RzCmb_Prov;
    PageControl *RzPageCtr_Stat;
    StatPage *Page_Sales;
    StatPage *Page_Quote;
    StatPage *Page_Activity;
    StatPage *Page_Custom;
    GlyphButton *RzBit_SavePic;
    GlyphButton *RzBit_Print;
    GlyphButton *RzBit_Pdf;

    stats::Filter currentFilter() const;
    StatPage *currentPage() const;
    // Runs the shown page again.
    void RefreshPage();
    void RzCmb_PeriodChange();
    void RzBit_SavePicClick();
    void RzBit_PrintClick();
    void RzBit_PdfClick();
    // The shown page as a report: title, period, filters, date, chart, table,
    // on a printer or into a PDF.
    bool PrintPage(QPagedPaintDevice *printer);

    // Test hook: stands in for the print dialog (true: print).
    static void setPrintHook(std::function<bool(QPrinter *)> hook);

protected:
    void FormShow() override;

private:
    void datesEdited();
    QString filterText() const;
    bool m_ready = false;
};

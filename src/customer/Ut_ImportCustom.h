#pragma once
// The customer import wizard: pick the file (and sheet) and see its first
// rows; say which column fills which customer field and what to do with
// codes that exist and customers that look alike; import; read (and save)
// the report of the rows that were skipped.

#include "CustomerImport.h"
#include "DialogUnit.h"

#include <functional>

class QRadioButton;
class QStackedWidget;
class QTableWidget;

class TFrm_ImportCustom : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_ImportCustom(QWidget *parent = nullptr);

    QStackedWidget *pages;
    // Page 1: the file
    FramedEdit *RzEd_File;
    GlyphButton *RzBit_Browse;
    DropDown *RzCmb_Sheet;
    QLabel *lbl_FileInfo;
    QTableWidget *grid_Preview;
    // Page 2: columns and choices
    QTableWidget *grid_Map;
    QRadioButton *RzRad_SkipExisting, *RzRad_UpdateExisting;
    QRadioButton *RzRad_ImportAlike, *RzRad_SkipAlike;
    // Page 3: the report
    QLabel *lbl_Summary;
    QTableWidget *grid_Report;
    GlyphButton *RzBit_SaveReport;
    // Footer
    GlyphButton *RzBit_Back, *RzBit_Next, *RzBit_Import;

    // Runs after rows were written (the customer list runs again).
    std::function<void()> onImported;
    bool ifImported = false;
    CustomerImportResult result;

    // The drop-down that says what column `column` of the file fills.
    DropDown *mappingBox(int column) const;

    void RzBit_BrowseClick();
    void RzCmb_SheetChange();
    void RzBit_NextClick();
    void RzBit_BackClick();
    void RzBit_ImportClick();
    void RzBit_SaveReportClick();

    // Reads a file (its first sheet) and shows it; false when it cannot be read.
    bool LoadFile(const QString &path);

private:
    void LoadSheet(int sheet);
    void ShowPage(int page);
    void FillMapping();
    QStringList Mapping() const;

    QString m_file;
    QVector<TableRow> m_rows; // the title row first
    QVector<int> m_columns;   // the sheet column of each of their columns
};

#pragma once
// The customer editor: enters a new customer or changes one, writing the
// row through a record set of its own.  After each save the customer
// manager's list runs again.  While the operator types the name or a
// telephone number, customers the entry may duplicate are listed under the
// field (DuplicateIndex.h); a click opens one of them instead.

#include "DialogUnit.h"
#include "DuplicateIndex.h"
#include "RecordSet.h"

#include <memory>

class DuplicateList;
class QTimer;

class TFrm_CustomInfo : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_CustomInfo(QWidget *parent = nullptr);
    ~TFrm_CustomInfo() override;

    bool ifAdd = false;
    QString sCustomID; // the customer to change
    // Set when the operator chose to open a customer listed as a possible
    // duplicate instead; the opener opens that customer's editor next.
    QString sOpenCustomID;

    RecordSet *ADO_CustomInfo;
    FramedEdit *RzEd_CustomCode;
    QCheckBox *RzChk_ifAuto;
    BoundEdit *RzDBEdit3; // name
    DropDown *RzCmb_SSHY, *RzCmb_KHLY, *RzCmb_KHLX;
    FramedEdit *RzEd_Spell;
    DropDown *RzCmb_Prov, *RzCmb_City, *RzCmb_YWY, *RzCmb_HYCD;
    BoundEdit *RzDBEdit5;         // address
    BoundEdit *RzDBEdit6;         // telephone
    BoundEdit *RzDBEdit8;         // fax
    BoundEdit *RzDBEdit10;        // web address
    BoundEdit *RzDBEdit7;         // person in charge
    BoundEdit *RzDBEdit9;         // mobile
    BoundEdit *RzDBEdit2;         // main business
    BoundEdit *RzDBEdit11;        // e-mail
    BoundCheckBox *RzDBCheckBox1; // 是否使用
    BoundMemo *RzDBMemo1;         // remarks
    GlyphButton *RzBit_Save;
    DuplicateList *RzLst_Duplicate;

    void FillLists();
    void FillCities();
    void FormShow() override;
    void RzCmb_ProvChange();
    void RzDBEdit3Exit();
    void RzChk_ifAutoClick();
    void RzBit_SaveClick();
    bool ADO_CustomInfoBeforePost();
    // Lists the customers that the field typed in last may duplicate (run
    // by a timer once typing pauses; at once when called).
    void CheckDuplicates();
    // True once every customer's keys have been read.
    bool duplicateKeysReady() const;
    DuplicateIndexLoader *duplicateLoader() const { return m_dupLoader; }
    void RzLst_DuplicateClick(qint64 id, const QString &name);

    // How long typing must pause before the duplicate check runs.
    static constexpr int kDuplicateDelayMs = 150;

private:
    // Posts the customer; a record deleted or changed by someone else
    // meanwhile is reported (and, if the operator wants, read again or
    // overwritten) instead of being lost.  True when written.
    bool PostCustomer();
    // The drop-downs and edits that show the stored row without a binding.
    void ShowStoredLists();
    // Everything the operator can change, to tell whether anything was typed.
    QStringList InputState() const;
    void StartDuplicateKeys();
    void DuplicateFieldEdited(QWidget *field);
    void RememberSavedCustomer();

    QTimer *m_dupTimer;
    QWidget *m_dupField = nullptr;
    bool m_dupPending = false;
    DuplicateIndexLoader *m_dupLoader = nullptr;
    std::shared_ptr<DuplicateIndex> m_dupIndex;
    std::vector<DuplicateIndex::Customer> m_savedHere; // saved while the keys were read
    QStringList m_savedState;
    // The unbound controls as a change loaded them: only those the operator
    // changed are written.
    LoadedValues m_loaded;

protected:
    bool FormKeyPress(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

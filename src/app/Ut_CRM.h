#pragma once
// The main window: a maximised frame whose one permanent child is the
// customer manager, with a band of large buttons, the "系统" menu, two
// banners, and a status bar naming the operator and showing hints.

#include "Controls.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMenu;
class QStatusBar;

class TFrm_CRM : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrm_CRM(QWidget *parent = nullptr);

    // Runs the login, then styles the window.  False when the login ended
    // the program.
    bool FormCreate();

    StyledPanel *RzPanel_TOp;
    MenuButton *RzMenuButton1;
    GlyphButton *RzBitBtn1;    // 增加客户
    GlyphButton *RzBitBtn2;    // 删除客户
    GlyphButton *RzBit_2;      // 备份恢复
    GlyphButton *RzBit_1;      // 退出系统
    GlyphButton *RzBit_Stat;   // 统计分析
    GlyphButton *RzBit_Remind; // 今日提醒
    Picture *img2;             // banner: the maker's web site
    Picture *img1;             // banner: the online shop
    QStatusBar *StatusBar1;
    QLabel *StatusPanel0; // the maker's contact line
    QLabel *StatusPanel1; // the current operator
    QLabel *StatusPanel2; // the current hint
    QMenu *PopupMenu1;
    QAction *N_UserManage;
    QAction *N_ModiPassWord;
    QAction *N7;
    QAction *mniN_DictSet;
    QAction *N9;
    QAction *N10;
    QAction *mniN_BackData;
    QAction *N11;
    QAction *N_Stat;
    QAction *N_Remind;
    // Holds the customer manager.
    QWidget *ClientArea;

    void FormShow();
    void DisplayHint(const QString &hint);
    void N_UserManageClick();
    void N_ModiPassWordClick();
    void mniN_DictSetClick();
    void N9Click();
    void mniN_BackDataClick();
    void RzBitBtn1Click();
    void RzBitBtn2Click();
    void RzBit_1Click();
    void img2Click();
    void img1Click();
    void N_StatClick();
    // Opens the reminder list, or brings it forward when it is open.
    void N_RemindClick();
    // Shows a customer of the reminder list in the customer manager.
    void ShowRemindedCustomer(const QString &customCode, int tab);

    // Whether the reminder list opens after the login when it has entries.
    bool ifRemindAfterLogin = true;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
    QPointer<QWidget> m_remind;
};

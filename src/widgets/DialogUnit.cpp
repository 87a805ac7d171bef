#include "DialogUnit.h"

#include "Styling.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

TfrmDialog::TfrmDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("对话框"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new PlainPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(47);
    Image_bG = new Picture(QStringLiteral(":/images/dialog_header.png"), Panel1);
    Image_bG->setObjectName(QStringLiteral("Image_bG"));
    Label1 = new QLabel(QStringLiteral("对话框模版"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(style::uiFont(14, true));
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Image1 = new Picture(QString(), Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Bevel1 = new Bevel(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShadow(QFrame::Raised);
    Bevel1->hide();
    Panel1->installEventFilter(this);
    layout->addWidget(Panel1);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    layout->addWidget(m_client, 1);

    Panel2 = new PlainPanel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(43);
    auto *footer = new QVBoxLayout(Panel2);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    Bevel2 = new Bevel(Panel2);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    footer->addWidget(Bevel2);
    m_footerButtons = new QHBoxLayout;
    m_footerButtons->setContentsMargins(8, 6, 32, 6);
    m_footerButtons->setSpacing(12);
    m_footerButtons->addStretch(1);
    RzBtn_Exit = new GlyphButton(QStringLiteral("退出"), Panel2);
    RzBtn_Exit->setObjectName(QStringLiteral("RzBtn_Exit"));
    RzBtn_Exit->setToolTip(QStringLiteral("退出当前窗口"));
    RzBtn_Exit->setIcon(QIcon(QStringLiteral(":/images/exit.png")));
    RzBtn_Exit->setMinimumSize(75, 25);
    m_footerButtons->addWidget(RzBtn_Exit);
    footer->addLayout(m_footerButtons);
    layout->addWidget(Panel2);
    connect(RzBtn_Exit, &QPushButton::clicked, this, &TfrmDialog::RzBtn_ExitClick);

    // Keyboard preview: the window sees keys before its controls.
    qApp->installEventFilter(this);
}

TfrmDialog::~TfrmDialog()
{
    qApp->removeEventFilter(this);
    // QDialog's destructor still hides the window, and the focus leaving a
    // control then emits its signals (a drop-down picks the item typed into
    // it): none may reach the handlers of a window whose own part is gone.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

void TfrmDialog::addFooterButton(QPushButton *button)
{
    button->setParent(Panel2);
    button->setMinimumSize(75, 25);
    m_footerButtons->insertWidget(m_footerButtons->indexOf(RzBtn_Exit), button);
}

void TfrmDialog::setClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void TfrmDialog::FormCreate()
{
    m_created = true;
    style::setBackground(this, style::kBackgroundBlue);
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, style::kTitleBlue);
    Label1->setPalette(p);
    style::applyWindowWalk(this);
    // Enter on a focused button presses it; it never presses another one.
    for (QPushButton *b : findChildren<QPushButton *>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

bool TfrmDialog::FormKeyPress(QKeyEvent *)
{
    return false;
}

void TfrmDialog::RzBtn_ExitClick()
{
    close();
}

void TfrmDialog::done(int result)
{
    QDialog::done(result);
    if (m_closed)
        return;
    m_closed = true;
    FormClose();
    // Released once the opener has read its results.
    deleteLater();
}

void TfrmDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc and Enter have no meaning of their own in these windows.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmDialog::showEvent(QShowEvent *event)
{
    if (!m_created)
        FormCreate();
    QDialog::showEvent(event);
    layoutHeader();
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmDialog::layoutHeader()
{
    Image_bG->setGeometry(0, 0, Panel1->width(), Panel1->height());
    Label1->move(8, 16);
    Label1->adjustSize();
    Image1->setGeometry(Panel1->width() - 48, 5, 40, 37);
    Bevel1->setGeometry(0, Panel1->height() - 2, Panel1->width(), 2);
    Label1->raise();
    Image1->raise();
}

bool TfrmDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1 && event->type() == QEvent::Resize)
        layoutHeader();
    // A key the control ignores travels on to its parents; the window
    // previews it once, at its first stop.  (Moving the focus in between
    // sends other events, so only the next key's own events end a key.)
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyRelease) {
        m_previewed = nullptr;
    } else if (event->type() == QEvent::KeyPress && event != m_previewed && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w == this || isAncestorOf(w)) {
            m_previewed = event;
            auto *key = static_cast<QKeyEvent *>(event);
            if (FormKeyPress(key))
                return true;
            auto *button = qobject_cast<QPushButton *>(w);
            if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                button->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmDialog::setEmptyCaption()
{
    setWindowTitle(QStringLiteral(" "));
}

bool TfrmDialog::EscClosesEnterMovesOn(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // A focused button takes Enter as a press.
    if (qobject_cast<QPushButton *>(focusWidget()))
        return false;
    focusNextChild();
    return true;
}

/*
 * A pop-up frame that lists possible duplicate customers: a title over a header-less four-column
 * tree (name, code, phone, reason) in tip colours. showMatches refills the tree, fits the columns
 * and places the frame inside its parent next to the given field. A click on a row emits
 * customerChosen with the id and name stored on that row. Neither the frame nor its view takes
 * focus, so typing stays in the field.
 */
#include "DuplicateList.h"

#include "Styling.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Data roles on column 0 that carry each row's customer id and name to the click handler.
constexpr int kIdRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
} // namespace

DuplicateList::DuplicateList(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::NoFocus);
    QPalette p = palette();
    p.setColor(QPalette::Window, style::kInfoTip);
    p.setColor(QPalette::WindowText, style::kFrameBlue.darker(150));
    setPalette(p);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 4);
    layout->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("RzLbl_Duplicate"));
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, QColor(160, 40, 0));
    m_title->setPalette(tp);
    layout->addWidget(m_title);

    m_view = new QTreeWidget(this);
    m_view->setObjectName(QStringLiteral("RzTv_Duplicate"));
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setColumnCount(4);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setMouseTracking(true);
    m_view->viewport()->setCursor(Qt::PointingHandCursor);
    m_view->setFrameShape(QFrame::NoFrame);
    QPalette vp = m_view->palette();
    vp.setColor(QPalette::Base, style::kInfoTip);
    m_view->setPalette(vp);
    layout->addWidget(m_view);

    // A click on a row reports the customer through customerChosen. The click is ignored when no
    // row was hit.
    connect(m_view, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (item)
            emit customerChosen(item->data(0, kIdRole).toLongLong(), item->data(0, kNameRole).toString());
    });
    // Starts hidden until showMatches has something to show.
    hide();
}

void DuplicateList::showMatches(QWidget *field, const QVector<DuplicateIndex::Match> &matches, int total)
{
    m_view->clear();
    // With no matches, no field or no parent to place in, the list hides and forgets the field, so
    // field() returns null.
    if (matches.isEmpty() || !field || !parentWidget()) {
        m_field = nullptr;
        hide();
        return;
    }
    m_field = field;
    // The count appears only when some matches are cut off, for example 12 in total with 8 shown.
    m_title->setText(
        total > matches.size()
            ? QStringLiteral("可能重复的客户（共%1个，显示前%2个），单击打开：").arg(total).arg(matches.size())
            : QStringLiteral("可能重复的客户，单击打开："));
    for (const DuplicateIndex::Match &m : matches) {
        auto *item = new QTreeWidgetItem(m_view, QStringList{m.name, m.code, m.phone, m.reason});
        item->setData(0, kIdRole, m.id);
        item->setData(0, kNameRole, m.name);
        item->setToolTip(0, m.name);
        item->setForeground(3, QColor(160, 40, 0));
    }
    // Each column is fitted to its contents and then given 14 pixels more.
    for (int c = 0; c < m_view->columnCount(); ++c) {
        m_view->resizeColumnToContents(c);
        m_view->setColumnWidth(c, m_view->columnWidth(c) + 14);
    }

    // Under the field, as wide as the customers need, inside the window.
    QWidget *window = parentWidget();
    int width = 12;
    for (int c = 0; c < m_view->columnCount(); ++c)
        width += m_view->columnWidth(c);
    // Example: columns summing to 300 plus 12 gives 312; a field 250 wide keeps 312; a window 600
    // wide clamps to between 200 and 592, so the width stays 312.
    width = std::clamp(std::max(width, field->width()), 200, window->width() - 8);
    const int rowHeight = m_view->sizeHintForRow(0) > 0 ? m_view->sizeHintForRow(0) : 18;
    const int height = m_title->sizeHint().height() + rowHeight * int(matches.size()) + 12;
    QPoint at = field->mapTo(window, QPoint(0, field->height() + 1));
    // Example: a field at x=450 with a width of 300 in a window 600 wide would overrun, so x
    // becomes max(4, 600-4-300) = 296.
    if (at.x() + width > window->width() - 4)
        at.setX(std::max(4, window->width() - 4 - width));
    if (at.y() + height > window->height() - 4) // no room below: above the field
        at.setY(std::max(0, field->mapTo(window, QPoint(0, 0)).y() - height - 1));
    setGeometry(QRect(at, QSize(width, height)));
    // Raised so it covers the dialog's other controls.
    raise();
    show();
}

// Empty while hidden. Each row gives its code (column 1), a space, then its name (column 0).
QStringList DuplicateList::listed() const
{
    QStringList rows;
    if (!isVisible())
        return rows;
    for (int i = 0; i < m_view->topLevelItemCount(); ++i)
        rows << m_view->topLevelItem(i)->text(1) + QLatin1Char(' ') + m_view->topLevelItem(i)->text(0);
    return rows;
}

QRect DuplicateList::rowRect(int row) const
{
    return m_view->visualItemRect(m_view->topLevelItem(row));
}

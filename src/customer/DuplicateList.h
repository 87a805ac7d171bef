#pragma once
// The small list that appears under a field of the customer editor while
// the operator types, naming the customers the entry may duplicate.  It
// never takes the focus, so typing goes on; a click on a customer asks for
// that customer to be opened.

#include "DuplicateIndex.h"

#include <QFrame>

class QLabel;
class QTreeWidget;

class DuplicateList : public QFrame {
    Q_OBJECT
public:
    explicit DuplicateList(QWidget *parent = nullptr);

    // Shows the matches under `field` (within the parent), or hides the list
    // when there are none.  `total` counts the matches not shown as well.
    void showMatches(QWidget *field, const QVector<DuplicateIndex::Match> &matches, int total);
    // The field the list stands under while it is shown.
    QWidget *field() const { return m_field; }
    // The customers listed, as "code name", in order.
    QStringList listed() const;
    QTreeWidget *view() const { return m_view; }
    // Where the row of a listed customer is, in the list's own coordinates.
    QRect rowRect(int row) const;

signals:
    void customerChosen(qint64 id, const QString &name);

private:
    QLabel *m_title;
    QTreeWidget *m_view;
    QWidget *m_field = nullptr;
};

#pragma once
// Follows the mouse across the program's windows and reports the hint of
// the control under it (its own hint, else the nearest parent's).

#include <QObject>

class QWidget;

class HintTracker : public QObject {
    Q_OBJECT
public:
    // The one tracker, watching the whole application.
    static HintTracker *instance();
    static QString hintOf(const QWidget *widget);

signals:
    void hintChanged(const QString &hint);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    QString m_last;
};

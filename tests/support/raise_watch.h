#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarnwick::test {

// Counts the times a window is raised: QWidget::raise() tells the window of
// its new place in the stacking order, which nothing else here does.
class RaiseWatch : public QObject
{
public:
    explicit RaiseWatch(QWidget *window) : m_window(window) { window->installEventFilter(this); }
    ~RaiseWatch() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }
    int raises = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::ZOrderChange)
            ++raises;
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

}

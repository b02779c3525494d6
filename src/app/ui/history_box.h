#pragma once
// The "История" page's paint box `pboxHistory`: the stored analyses as small pictures; a click
// selects one.

#include <QWidget>
#include <functional>

#include "display/draw/my_graphics_draw.h"

class History;

class HistoryPaintBox : public QWidget {
    Q_OBJECT

public:
    HistoryPaintBox(History& history, std::function<ViewDrawSettings()> settings,
                    QWidget* parent = nullptr);

    // Margin unit of the pictures: screen pixels per inch / 20.
    int unit() const;
    // Paints only while its page is shown (the history page repaints on scrolling).
    std::function<bool()> page_active;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    History& history_;
    std::function<ViewDrawSettings()> settings_;
};

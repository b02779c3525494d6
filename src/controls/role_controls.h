#pragma once
// The program's remaining controls, which the forms use for their role only: plain Qt widgets
// under the names the forms know.

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "lib/color.h"

class TColorSelectForm;

// A push button: Caption is the text, Hint the tool tip, OnClick the clicked signal.
class TMyButton : public QPushButton {
    Q_OBJECT
public:
    explicit TMyButton(const QString& caption = {}, QWidget* parent = nullptr);
    void SetCaption(const QString& c) { setText(c); }
    void SetHint(const QString& h) { setToolTip(h); }
};

// A panel whose top strip shows a caption; the pages of the main window and their side panels.
// Children go into body().
class TMyContainer : public QFrame {
    Q_OBJECT
public:
    explicit TMyContainer(const QString& caption = {}, QWidget* parent = nullptr);
    QString Caption() const;
    void SetCaption(const QString& c);
    QWidget* body() const { return body_; }

private:
    QLabel* caption_;
    QWidget* body_;
};

class TMyGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TMyGroupBox(const QString& caption = {}, QWidget* parent = nullptr)
        : QGroupBox(caption, parent) {}
};

// The calibration window's panel.
class TSuperPanel : public QFrame {
    Q_OBJECT
public:
    explicit TSuperPanel(QWidget* parent = nullptr);
};

class TMyCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TMyCheckBox(const QString& caption = {}, QWidget* parent = nullptr)
        : QCheckBox(caption, parent) {}
};

// The setup wizard's string grid: cells edited in place, some through a drop-down list of
// choices, some holding a colour (a double-click opens the picker).
class TMyGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TMyGrid(QWidget* parent = nullptr);
    // The column edits through a drop-down of these choices; an empty list frees it again.
    void SetColumnChoices(int column, const QStringList& choices);
    QStringList ColumnChoices(int column) const;
    // The column holds colours (0x00BBGGRR), shown as swatches.
    void SetColourColumn(int column, TColorSelectForm* picker);
    bool IsColourColumn(int column) const;
    lib::color_t CellColour(int row, int column) const;
    void SetCellColour(int row, int column, lib::color_t c);

signals:
    void colourChanged(int row, int column, lib::color_t colour);

private:
    QHash<int, QStringList> choices_;
    QHash<int, TColorSelectForm*> colour_columns_;
};

// A drop-down colour button: shows its colour; a click opens the picker.
class TColorButton : public QToolButton {
    Q_OBJECT
public:
    explicit TColorButton(TColorSelectForm* picker, QWidget* parent = nullptr);
    lib::color_t Color() const { return colour_; }
    void SetColor(lib::color_t c);

signals:
    void colorChanged(lib::color_t colour);

private:
    TColorSelectForm* picker_;
    lib::color_t colour_ = 0;
};

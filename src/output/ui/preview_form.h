#pragma once
// "Предварительный просмотр": the table report as one tall white sheet, zoomed by a scale list.
// The sheet is never drawn whole: the paint box paints the rows of the part in view, so a
// table of a hundred thousand rows shows its first page at once.

#include <QAbstractScrollArea>
#include <QDialog>
#include <QString>

class QComboBox;
class QPushButton;

namespace output {
class TableReport;
}

// The scroll box: its viewport is the paint box; the sheet's coordinates are virtual.
class TPreviewScroll : public QAbstractScrollArea {
    Q_OBJECT
public:
    TPreviewScroll(const output::TableReport& report, int sheet_width, int sheet_height,
                   QWidget* parent);
    void set_scale(int percent);
    int scale() const { return scale_; }
    // The sheet's size in screen pixels at the current scale.
    QSize scaled_size() const;
    // Left edge of the sheet in the viewport: centred while narrower than it.
    int sheet_left() const;
    // Paints the sheet part [top, top + height) (scaled pixels) on `p` at the painter's origin.
    void paint_part(QPainter& p, int top, int height) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void update_ranges();
    const output::TableReport& report_;
    int width_, height_;
    int scale_ = 100;
};

class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    static const QStringList scale_items;

    // `report` is set to screen units; sheet_width and sheet_height are the sheet's natural
    // size in screen pixels. The report must outlive the window.
    TPreviewForm(const output::TableReport& report, int sheet_width, int sheet_height,
                 QWidget* parent = nullptr);

    // The help topic the "Справка" button opens (a page of the help, with its anchor).
    QString help_topic;

    // Saves the sheet at the current scale: SVG, or PNG for a ".png" name. Returns an error
    // text in Russian, or an empty text; nothing is left under `path` when it fails.
    QString save_picture(const QString& path) const;

    QComboBox* cbxScale;
    QPushButton* btnMinus;
    QPushButton* btnPlus;
    QPushButton* btnPrint;
    QPushButton* btnCancel;
    QPushButton* btnSave;
    QPushButton* btnHelp;
    TPreviewScroll* scrlMain;
    QWidget* pbxPreview;

protected:
    void showEvent(QShowEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void apply_scale();
    void step(int delta);
    void save_clicked();
    void help_clicked();
};

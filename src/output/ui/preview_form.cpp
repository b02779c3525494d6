/*
 * Shows a table report as one tall white sheet on grey, lets the user zoom it, and can save it as
 * an SVG or PNG picture. TPreviewScroll keeps the sheet's natural size and a percent scale. It
 * recomputes its scroll bar ranges from the scaled size after every scale change and resize. Its
 * paintEvent asks the report to draw only the rows under the viewport. TPreviewForm routes every
 * scale change (list choice, "-" and "+", showing the window) through apply_scale, which reads the
 * percent from the item's text. Saving reuses paint_part over the whole sheet height, so the
 * picture matches the screen at the current scale.
 */
#include "output/ui/preview_form.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/ui/help_window.h"
#include "controls/style_form.h"
#include "output/draw/table_report.h"

namespace {

// A picture taller than this is no longer a picture anyone opens; SVG has no such limit.
constexpr int png_max_side = 32767;

}  // namespace

TPreviewScroll::TPreviewScroll(const output::TableReport& report, int sheet_width, int sheet_height,
                               QWidget* parent)
    : QAbstractScrollArea(parent), report_(report), width_(sheet_width), height_(sheet_height) {
    setObjectName("scrlMain");
    setAccessibleName(QStringLiteral("Лист распечатки"));
    viewport()->setObjectName("pbxPreview");
    viewport()->setAccessibleName(QStringLiteral("Распечатка"));
    // Without auto-fill the grey palette would not paint the area around a sheet narrower or
    // shorter than the viewport.
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    // The white sheet stands on grey, as paper on a desk.
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    pal.setColor(QPalette::Base, QColor(128, 128, 128));
    viewport()->setPalette(pal);
    // At construction the viewport does not yet have its final size; resizeEvent recomputes the
    // ranges once it does.
    update_ranges();
}

// The product is taken in long long so a tall sheet at a high scale does not overflow before the
// division: a height of 5,000,000 at 500 % gives 2,500,000,000, then 25,000,000. Division
// truncates, so a width of 794 at 33 % becomes 262.
QSize TPreviewScroll::scaled_size() const {
    return QSize(static_cast<int>(static_cast<long long>(width_) * scale_ / 100),
                 static_cast<int>(static_cast<long long>(height_) * scale_ / 100));
}

void TPreviewScroll::set_scale(int percent) {
    // A floor of 1 keeps the scaled size and the factor k in paint_part above zero, since
    // paint_part divides by k; a text that parses to 0 also lands here as 1 %.
    scale_ = std::max(1, percent);
    update_ranges();
    // Re-centring starts from the left edge.
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

int TPreviewScroll::sheet_left() const {
    const int w = scaled_size().width();
    const int client = viewport()->width();
    // A narrower sheet is centred: viewport 1000 and sheet 600 give 200. A wider one starts at
    // minus the scroll value, so scrolling right moves the sheet left.
    return w < client ? (client - w) / 2 : -horizontalScrollBar()->value();
}

void TPreviewScroll::update_ranges() {
    const QSize s = scaled_size();
    const QSize v = viewport()->size();
    // The maximum is 0 when the sheet fits, so the bar has nothing to scroll.
    horizontalScrollBar()->setRange(0, std::max(0, s.width() - v.width()));
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setRange(0, std::max(0, s.height() - v.height()));
    verticalScrollBar()->setPageStep(v.height());
    // One arrow step moves one report row at the current scale, e.g. a row of 20 at 50 % steps 10
    // pixels; the floor of 1 keeps tiny scales scrolling.
    verticalScrollBar()->setSingleStep(std::max(1, report_.row_height() * scale_ / 100));
}

void TPreviewScroll::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    update_ranges();
    // The horizontal position is reset after a resize, so a centred or left-aligned sheet never
    // keeps a stale offset.
    horizontalScrollBar()->setValue(0);
}

void TPreviewScroll::paint_part(QPainter& p, int top, int height) const {
    const double k = scale_ / 100.0;
    const QSize s = scaled_size();
    // The white fill stops at the sheet's bottom, so the part below the last row keeps the grey
    // background.
    p.fillRect(QRect(0, 0, s.width(), std::min(height, s.height() - top)), Qt::white);
    // The report's own coordinates of the part, and the remainder below one report unit.
    const int offset = static_cast<int>(std::floor(top / k));
    // Example: top 250 at k = 1.5 gives offset floor(166.67) = 166 and rest 250 − 249 = 1, so the
    // report drawn from unit 166 is shifted up one pixel to line up with the scroll position.
    const double rest = top - offset * k;
    p.save();
    // Intersecting keeps an existing clip, such as the repaint rectangle set in paintEvent, so a
    // partial repaint stays inside it.
    p.setClipRect(QRect(0, 0, s.width(), height),
                  p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // The shift comes before the scaling, so rest is measured in screen pixels rather than report
    // units.
    p.translate(0, -rest);
    p.scale(k, k);
    // The span in report units gets two extra, covering the fractional rest on top and the row cut
    // at the bottom: 600 pixels at k = 1.5 asks for 402 units.
    report_.draw(p, offset, static_cast<int>(std::ceil(height / k)) + 2);
    p.restore();
}

void TPreviewScroll::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    const int top = verticalScrollBar()->value();
    const QSize s = scaled_size();
    // The visible part is the sheet below the scroll position, bounded by the viewport: sheet 900,
    // top 500, viewport 700 gives 400.
    const int visible = std::min(viewport()->height(), s.height() - top);
    // When scrolled past the sheet's end nothing is painted and the palette's grey shows.
    if (visible <= 0) return;
    p.setClipRect(e->rect());
    // paint_part draws at the painter's origin, so the shift by sheet_left places the sheet
    // centred or scrolled.
    p.translate(sheet_left(), 0);
    paint_part(p, top, visible);
}

// apply_scale reads each item's text up to the first space as the percent, and step walks the list
// by index, so the items are kept in ascending order.
const QStringList TPreviewForm::scale_items = {
    QStringLiteral("25 %"),  QStringLiteral("33 %"),  QStringLiteral("50 %"),
    QStringLiteral("66 %"),  QStringLiteral("80 %"),  QStringLiteral("90 %"),
    QStringLiteral("100 %"), QStringLiteral("120 %"), QStringLiteral("150 %"),
    QStringLiteral("200 %"), QStringLiteral("250 %"), QStringLiteral("400 %"),
    QStringLiteral("500 %")};

TPreviewForm::TPreviewForm(const output::TableReport& report, int sheet_width, int sheet_height,
                           QWidget* parent)
    : QDialog(parent) {
    setObjectName("TPreviewForm");
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setAccessibleName(windowTitle());
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* scale_label = new QLabel(QStringLiteral("Масштаб:"), this);
    cbxScale = new QComboBox(this);
    cbxScale->setObjectName("cbxScale");
    cbxScale->setAccessibleName(QStringLiteral("Масштаб"));
    cbxScale->addItems(scale_items);
    cbxScale->setEditable(false);
    scale_label->setBuddy(cbxScale);
    // With autoDefault off, a button that has focus is not pressed by Enter.
    auto button = [this](const char* name, const QString& text, const QString& accessible) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAccessibleName(accessible);
        b->setAutoDefault(false);
        return b;
    };
    btnMinus = button("btnMinus", QStringLiteral("-"), QStringLiteral("Уменьшить"));
    btnPlus = button("btnPlus", QStringLiteral("+"), QStringLiteral("Увеличить"));
    btnPrint = button("btnPrint", QStringLiteral("Печать"), QStringLiteral("Печать"));
    btnCancel = button("btnCancel", QStringLiteral("Закрыть"), QStringLiteral("Закрыть"));
    btnSave = button("btnSave", QStringLiteral("Сохранить..."), QStringLiteral("Сохранить"));
    btnHelp = button("btnHelp", QStringLiteral("Справка"), QStringLiteral("Справка"));
    for (QWidget* w : std::initializer_list<QWidget*>{scale_label, cbxScale, btnMinus, btnPlus,
                                                      btnPrint, btnCancel, btnSave, btnHelp})
        bar->addWidget(w);
    bar->addStretch(1);
    column->addLayout(bar);
    scrlMain = new TPreviewScroll(report, sheet_width, sheet_height, this);
    // pbxPreview is the same widget as the scroll area's viewport, not a separate one.
    pbxPreview = scrlMain->viewport();
    column->addWidget(scrlMain, 1);

    // Every index change, whether made by the user, step or the constructor, passes the new scale
    // to the scroll box.
    connect(cbxScale, &QComboBox::currentIndexChanged, this, [this] { apply_scale(); });
    connect(btnMinus, &QPushButton::clicked, this, [this] { step(-1); });
    connect(btnPlus, &QPushButton::clicked, this, [this] { step(1); });
    // "Печать" only accepts the dialog; the caller decides what accepting means.
    connect(btnPrint, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSave, &QPushButton::clicked, this, &TPreviewForm::save_clicked);
    connect(btnHelp, &QPushButton::clicked, this, &TPreviewForm::help_clicked);
    style_form(this);
    // Setting the index fires apply_scale only when the index changes, so the explicit call after
    // it makes sure the scale is applied either way.
    cbxScale->setCurrentIndex(static_cast<int>(scale_items.indexOf(QStringLiteral("100 %"))));
    apply_scale();
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TPreviewForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Each showing starts again at 100 %, so a scale chosen in an earlier showing is not kept.
    cbxScale->setCurrentIndex(static_cast<int>(scale_items.indexOf(QStringLiteral("100 %"))));
    apply_scale();
}

void TPreviewForm::apply_scale() {
    const QString item = cbxScale->currentText();
    // "150 %" gives "150" and 150. A text that does not parse gives 0, which set_scale raises to
    // 1.
    scrlMain->set_scale(item.section(QLatin1Char(' '), 0, 0).toInt());
}

void TPreviewForm::step(int delta) {
    // At either end of the list the index stays put, so "-" at 25 % or "+" at 500 % only
    // re-applies the same scale.
    const int i = std::clamp(cbxScale->currentIndex() + delta, 0, cbxScale->count() - 1);
    cbxScale->setCurrentIndex(i);
    apply_scale();
}

void TPreviewForm::wheelEvent(QWheelEvent* e) {
    QScrollBar* bar = scrlMain->verticalScrollBar();
    // A positive vertical delta (wheel away from the user) scrolls up. The move is in scaled
    // pixels regardless of zoom, clamped to the bar's range.
    bar->setValue(std::clamp(bar->value() - e->angleDelta().y(), 0, bar->maximum()));
    e->accept();
}

QString TPreviewForm::save_picture(const QString& path) const {
    const QSize size = scrlMain->scaled_size();
    // Only a ".png" suffix, in any case, selects PNG; every other name, including one with no
    // suffix, is written as SVG.
    const bool png =
        QFileInfo(path).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) == 0;
    // The size is checked before any file is opened, so a refused PNG leaves nothing behind.
    if (png && (size.height() > png_max_side || size.width() > png_max_side))
        return QStringLiteral(
                   "Рисунок %1 × %2 точек слишком велик для PNG: сохраните его в SVG "
                   "или уменьшите масштаб.")
            .arg(size.width())
            .arg(size.height());
    // QSaveFile writes to a temporary file that replaces path only on commit, so every early
    // return after this point leaves the target untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, file.errorString());
    if (png) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            // Top 0 makes offset and rest zero, so the whole sheet is drawn from its first row.
            scrlMain->paint_part(p, 0, size.height());
        }
        QImageWriter writer(&file, "png");
        if (!writer.write(image)) {
            file.cancelWriting();
            return QStringLiteral("Не удалось записать рисунок \"%1\": %2")
                .arg(path, writer.errorString());
        }
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        // A view box equal to the size makes one SVG unit one scaled pixel.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(windowTitle());
        QPainter p;
        if (!p.begin(&svg)) {
            file.cancelWriting();
            return QStringLiteral("Не удалось записать рисунок \"%1\".").arg(path);
        }
        scrlMain->paint_part(p, 0, size.height());
        // Ending the painter flushes the SVG into the file before it is committed.
        p.end();
    }
    if (!file.commit())
        return QStringLiteral("Не удалось записать рисунок \"%1\": %2")
            .arg(path, file.errorString());
    return {};
}

void TPreviewForm::save_clicked() {
    QFileDialog dialog(this, QStringLiteral("  Сохранение рисунка"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QStringLiteral("Рисунок SVG (*.svg)"), QStringLiteral("Рисунок PNG (*.png)")});
    dialog.setDefaultSuffix(QStringLiteral("svg"));
    // Switching the filter switches the default suffix, so a name typed without an extension gets
    // the format the user picked; save_picture then decides the format from that suffix.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
        dialog.setDefaultSuffix(f.contains(QStringLiteral("png")) ? QStringLiteral("png")
                                                                  : QStringLiteral("svg"));
    });
    // A cancelled dialog, or one with no file, saves nothing and shows no message.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString problem = save_picture(dialog.selectedFiles().first());
    if (!problem.isEmpty()) QMessageBox::critical(this, QStringLiteral("  ОШИБКА"), problem);
}

void TPreviewForm::help_clicked() {
    // The help window is deleted when closed and is a separate top-level window, even though it
    // has this form as parent.
    auto* help = new THelpWindow(help_folders(), this);
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->setWindowFlag(Qt::Window);
    // Without a topic set by the caller, the printing page of the table help opens.
    help->show_page(help_topic.isEmpty() ? QStringLiteral("table.html#pechat") : help_topic);
    help->show();
}

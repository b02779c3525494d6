/*
 * Ties a plot board to the one-channel total-gas history. The constructor builds the span
 * selector, paint box and scroll bar, and binds the board's column to the history through lambdas.
 * It also loads the stored layout and installs an in-place bound editor. The span selector sets
 * the board's time step and resets scrolling. Ticks and scroll-bar moves keep the bar and the
 * board's position in step by remembering the distance from the end (scroll_offset_). Board
 * changes repaint through a signal connection, and the layout and span go back to the settings
 * only through save_layout, take_curve_style and store_span.
 */
#include "app/ui/summ_chart.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "display/draw/my_graphics_draw.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "summ/summ_history.h"

// The in-place editor of a bound: a flat line edit on the chart, made on first use. Enter
// commits, Escape leaves the bound as it was.
class SummChart::Editor : public QObject, public lib::graphics::BoundEditor {
public:
    Editor(SummChart& chart) : chart_(chart) {}

    // The line edit is made once and reused. Each open resets its colours to the bound's font and
    // background and keeps that palette as normal_, which refuse tints and close restores. It
    // clears the tooltip of an earlier refusal and selects the text so typing replaces it.
    void open(const QRect& rect, const QString& text, lib::color_t font_colour,
              lib::color_t background) override {
        if (edit_ == nullptr) {
            edit_ = new QLineEdit(&chart_);
            edit_->setObjectName("edPlanshetBound");
            edit_->setAccessibleName(QStringLiteral("Граница шкалы"));
            edit_->setFrame(false);
            edit_->setFont(chart_.font());
            edit_->installEventFilter(this);
            // Enter only asks the board to commit; the board decides, and calls refuse to keep the
            // editor open with a reason.
            QObject::connect(edit_, &QLineEdit::returnPressed, &chart_,
                             [chart = &chart_] { chart->board().commit_edits(); });
        }
        QPalette pal = edit_->palette();
        pal.setColor(QPalette::Text, to_qcolor(font_colour));
        pal.setColor(QPalette::Base, to_qcolor(background));
        edit_->setPalette(pal);
        normal_ = pal;
        edit_->setToolTip(QString());
        edit_->setGeometry(rect);
        edit_->setText(text);
        edit_->selectAll();
        edit_->show();
        edit_->raise();
        edit_->setFocus();
    }
    QString text() const override { return edit_ != nullptr ? edit_->text() : QString(); }
    // Hides the field and any refusal tooltip; the pink tint of a refusal is undone here.
    void close() override {
        if (edit_ == nullptr) return;
        edit_->setPalette(normal_);
        edit_->hide();
        QToolTip::hideText();
    }
    // The editor stays open with the text selected for retyping. The reason shows as tooltip,
    // status tip and a popup just under the field, and is kept in refused_ for reading back.
    void refuse(const QString& why) override {
        if (edit_ == nullptr) return;
        QPalette pal = normal_;
        pal.setColor(QPalette::Base, QColor(255, 210, 210));
        edit_->setPalette(pal);
        edit_->setToolTip(why);
        edit_->setStatusTip(why);
        edit_->selectAll();
        edit_->setFocus();
        QToolTip::showText(edit_->mapToGlobal(QPoint(0, edit_->height())), why, edit_);
        refused_ = why;
    }
    QLineEdit* widget() const { return edit_; }
    const QString& refused() const { return refused_; }

protected:
    // Escape is swallowed, so the line edit never sees it, and the board cancels the edit.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == edit_ && e->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            chart_.board().cancel_edits();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    SummChart& chart_;
    QLineEdit* edit_ = nullptr;
    QPalette normal_;
    QString refused_;
};

SummPaintBox::SummPaintBox(SummChart& chart, QWidget* parent) : QWidget(parent), chart_(chart) {
    setObjectName("pbSummChart");
    setAccessibleName(QStringLiteral("График суммарного газа"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(60, 80);
}

void SummPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    chart_.paint_box(p);
}

// Only left-button releases count.
void SummPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Qt sends press, release, double click, release. Skipping the last release makes a double
    // click yield one click (from the first release) and one double click.
    if (after_double_) {
        after_double_ = false;
        return;
    }
    // A release outside the box, after dragging away, is no click.
    if (rect().contains(e->position().toPoint()))
        chart_.pbSummChartClick(e->position().toPoint().x(), e->position().toPoint().y());
}

void SummPaintBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    after_double_ = true;
    chart_.pbSummChartDblClick(e->position().toPoint().x(), e->position().toPoint().y());
}

SummChart::SummChart(Configuration& config, SummHistory& history, QWidget* parent)
    : QWidget(parent), config_(config), history_(history) {
    setObjectName("Panel6");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setAccessibleName(QStringLiteral("Масштаб времени"));
    ComboBox1->addItems({"10 сек.", "30 сек.", "1 минута", "3 минуты", "5 минут", "10 минут",
                         "15 минут", "20 минут", "30 минут", "1 час", "2 часа", "3 часа"});
    column->addWidget(ComboBox1);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    pbSummChart = new SummPaintBox(*this, this);
    row->addWidget(pbSummChart, 1);
    sbarVert = new QScrollBar(Qt::Vertical, this);
    sbarVert->setObjectName("sbarVert");
    sbarVert->setAccessibleName(QStringLiteral("Прокрутка графика суммарного газа"));
    sbarVert->setPageStep(1000);
    sbarVert->setRange(0, 0);
    sbarVert->setEnabled(false);
    row->addWidget(sbarVert);
    column->addLayout(row, 1);

    // The curve of the history's one channel.
    column_ = std::make_shared<lib::graphics::GraphicsColumn>(column_name);
    board_.add_column(column_);
    board_.set_buffered(true);
    column_->add_curve(curve_caption, curve_key, 0, 10, config_.curve_color, config_.curve_width);
    // The column reads the history directly, so the board needs no copy. Channel c is a history
    // channel, and only curve_key maps to channel 0.
    column_->point_count = [this](int) { return static_cast<int>(history_.point_count()); };
    column_->channel_of = [](const std::string& key) { return key == curve_key ? 0 : -1; };
    column_->time_at = [this](int, int i) { return history_.time_at(static_cast<std::size_t>(i)); };
    column_->value_at = [this](int c, int i) {
        return static_cast<double>(history_.value_at(static_cast<std::size_t>(i), c));
    };
    {
        lib::IniFile ini(config_.settings_path);
        board_.load_layout(layout_prefix, ini);
    }
    editor_ = std::make_unique<Editor>(*this);
    board_.set_host(editor_.get());
    // The scoped connection is destroyed before board_, since it is declared after it, so the
    // board never calls into a chart being torn down.
    repaint_ = board_.changed_buffered.connect([this] { PaintSummChart(); });
    // The bound editor's line edit is a child of the chart, not the box. The board therefore needs
    // the box's offset within the chart to place it.
    board_.origin = [this] { return pbSummChart->mapTo(this, QPoint(0, 0)); };

    const int span = config_.win_mashtab;
    // A stored index outside the list falls back to 0 (10 seconds).
    ComboBox1->setCurrentIndex(span >= 0 && span < ComboBox1->count() ? span : 0);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(sbarVert, &QScrollBar::valueChanged, this, [this](int v) { sbarVertScroll(v); });
    // The index was set before the connection, so the handler is run by hand once to set the time
    // step and scroll bar.
    ComboBox1Change();
}

SummChart::~SummChart() = default;

QLineEdit* SummChart::bound_editor() const {
    return editor_ ? editor_->widget() : nullptr;
}

void SummChart::ComboBox1Change() {
    const int i = ComboBox1->currentIndex();
    // E.g. index 3 gives 180 s, so span_days_ = 180 / 86400 ≈ 0.00208 days; a bad index is treated
    // as 0.
    const int seconds = spans_s[i >= 0 && i < static_cast<int>(std::size(spans_s)) ? i : 0];
    span_days_ = seconds / 86400.0;
    // A new span returns to following the newest reading.
    scroll_offset_ = 0;
    board_.set_time_step(span_days_);
    SyncSummScroll();
    PaintSummChart();
}

void SummChart::SyncSummScroll() {
    // Keeping the distance from the end constant makes the chart follow the newest reading
    // while the operator has not scrolled back.
    board_.set_position(static_cast<int>(std::trunc(sbarVert->maximum() - scroll_offset_)));
    const auto range = board_.scroll_range(pbSummChart->rect(), pbSummChart->font());
    // Without the blocker, setRange and setValue would run sbarVertScroll and overwrite
    // scroll_offset_ with a value derived from the bar being rebuilt.
    const QSignalBlocker quiet(sbarVert);
    if (range && range->length > 0) {
        sbarVert->setRange(0, range->length);
        sbarVert->setValue(range->position);
        sbarVert->setPageStep(std::max(1, range->visible));
        // The single step scales with the board's dpi and is at least 1.
        sbarVert->setSingleStep(std::max(1, static_cast<int>(board_.dpi() * 0.19685039370078738)));
        sbarVert->setEnabled(true);
        return;
    }
    // Everything fits (or there is nothing): the chart starts at the top. A position kept
    // from a shorter span would scroll the data out of sight.
    sbarVert->setRange(0, 0);
    sbarVert->setEnabled(false);
    board_.set_position(0);
}

void SummChart::PaintSummChart() {
    pbSummChart->update();
}

void SummChart::pbSummChartClick(int x, int y) {
    board_.click(x, y);
}

void SummChart::pbSummChartDblClick(int x, int y) {
    board_.double_click(x, y);
}

void SummChart::sbarVertScroll(int position) {
    // While disabled the bar has range 0..0, and its value must not move the board.
    if (!sbarVert->isEnabled()) return;
    // E.g. a maximum of 5000 and a drag to 4200 give an offset of 800, which later syncs keep as
    // the history grows.
    scroll_offset_ = sbarVert->maximum() - position;
    board_.set_position(position);
}

void SummChart::tick() {
    // The scroll bar is synced first so that the position compared below is the one the board will
    // paint.
    SyncSummScroll();
    const std::size_t n = history_.point_count();
    // An empty history counts as newest time 0; any change in count, newest time or position
    // triggers one repaint.
    const Shown now{n, n > 0 ? history_.time_at(n - 1) : 0.0, board_.position()};
    if (now == shown_) return;
    shown_ = now;
    PaintSummChart();
}

void SummChart::paint_box(QPainter& p) {
    const QColor box = palette().color(QPalette::Window);
    if (history_.point_count() == 0) {
        // An empty ring: the operator is told why the chart is blank.
        p.fillRect(pbSummChart->rect(), to_qcolor(board_.background));
        p.setPen(Qt::darkGray);
        p.drawText(pbSummChart->rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
                   QString::fromUtf8(empty_text));
        board_.mouse().clear();
        return;
    }
    // The window colour is handed to the board, so the board paints with the surrounding widget's
    // colour.
    board_.paint(p, lib::make_color(box.red(), box.green(), box.blue()), pbSummChart->width(),
                 pbSummChart->height());
}

void SummChart::save_layout() {
    lib::IniFile ini(config_.settings_path);
    board_.save_layout(layout_prefix, ini);
}

void SummChart::take_curve_style() {
    {
        lib::IniFile ini(config_.settings_path);
        // The section name is layout_prefix, curve key and caption joined by underscores, e.g.
        // "planshet_summ_Суммарный газ".
        const std::string section =
            std::string(layout_prefix) + "_" + curve_key + "_" + curve_caption;
        lib::IniFile::UpdateScope scope(ini);
        ini.write_string(section, "color", lib::color_to_text(config_.curve_color));
        ini.write_integer(section, "width", config_.curve_width);
    }
    lib::IniFile ini(config_.settings_path);
    // Reading the section back loads the new colour and width into the column's curve.
    column_->load(layout_prefix, ini);
    PaintSummChart();
}

void SummChart::store_span() {
    // The index is stored, not the seconds; the constructor maps it back through spans_s.
    config_.win_mashtab = ComboBox1->currentIndex();
}

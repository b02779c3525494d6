#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cmath>
#include <optional>
#include <sstream>

#include "app/station.h"
#include "app/ui/main_form.h"
#include "app/ui/summ_chart.h"
#include "display/draw/my_graphics_draw.h"
#include "gui_app.h"
#include "lib/numstr.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "summ/summ_history.h"
#include "summ/total_gas_part.h"
#include "system/tavro_system.h"

namespace {

constexpr double t0 = 46000.25;

void press(QWidget* w, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
}
constexpr double second = 1.0 / 86400;

// The chart over a history of its own, in a folder of its own, shown offscreen.
class SummChartTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }

    SummChartTest() {
        lib::set_decimal_separator(',');
        config.settings_path = dir.path().toStdString() + "/хроматограф.ini";
        history.set_channels(1);
        make_chart();
    }
    ~SummChartTest() override {
        chart.reset();
        lib::set_decimal_separator('\0');
    }

    void make_chart() {
        chart.reset();
        chart = std::make_unique<SummChart>(config, history);
        chart->resize(260, 520);
        chart->show();
        QCoreApplication::processEvents();
    }
    // One reading a second for `seconds` from `from`: a slow swell with realistic noise.
    void feed(int seconds, double from = t0) {
        for (int i = 0; i < seconds; ++i)
            history.append(from + i * second,
                           static_cast<float>(2.0 + 1.5 * std::sin(i / 900.0) +
                                              0.05 * ((i * 7919) % 13) / 13.0),
                           1234.5f);
    }
    int curve_pixels(QRect where = {}) {
        const QImage img = chart->pbSummChart->grab().toImage();
        if (where.isNull()) where = img.rect();
        const QColor colour = to_qcolor(config.curve_color);
        int n = 0;
        for (int y = where.top(); y <= where.bottom() && y < img.height(); ++y)
            for (int x = where.left(); x <= where.right() && x < img.width(); ++x)
                if (img.pixelColor(x, y) == colour) ++n;
        return n;
    }
    QPoint bound_centre(bool right) {
        for (const auto& a : chart->board().mouse().areas()) {
            if (a->data.type() != typeid(lib::graphics::RangeClickData)) continue;
            if (boost::any_cast<lib::graphics::RangeClickData>(a->data).right != right) continue;
            return QPoint((a->rect.left + a->rect.right) / 2, (a->rect.top + a->rect.bottom) / 2);
        }
        ADD_FAILURE() << "no bound on the board";
        return {};
    }

    QTemporaryDir dir;
    Configuration config;
    SummHistory history;
    std::unique_ptr<SummChart> chart;
};

TEST_F(SummChartTest, AnEmptyHistorySaysSoAndLeavesNothingToScroll) {
    chart->tick();
    EXPECT_FALSE(chart->sbarVert->isEnabled());
    const QImage img = chart->pbSummChart->grab().toImage();
    int text_pixels = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != QColor(Qt::white)) ++text_pixels;
    EXPECT_GT(text_pixels, 30);  // the message, nothing else
    EXPECT_EQ(curve_pixels(), 0);
    // Clicks and spans on an empty chart change nothing and break nothing.
    chart->pbSummChartClick(100, 100);
    chart->ComboBox1->setCurrentIndex(11);
    chart->tick();
    EXPECT_FALSE(chart->sbarVert->isEnabled());
}

TEST_F(SummChartTest, AFullRingFollowsTheNewestReadingUntilTheOperatorScrollsBack) {
    feed(static_cast<int>(SummHistory::max_points));  // three days
    chart->ComboBox1->setCurrentIndex(9);             // an hour a centimetre
    EXPECT_DOUBLE_EQ(chart->span_days(), 3600.0 / 86400);
    EXPECT_DOUBLE_EQ(chart->board().time_step(), 3600.0 / 86400);
    chart->tick();
    chart->tick();
    QScrollBar* bar = chart->sbarVert;
    ASSERT_TRUE(bar->isEnabled());
    EXPECT_GT(bar->maximum(), 2000);  // 72 cm of data
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->singleStep(), static_cast<int>(chart->board().dpi() * 0.19685039370078738));
    // The newest readings are at the bottom of the box.
    const int h = chart->pbSummChart->height();
    EXPECT_GT(curve_pixels(QRect(0, h - 40, 260, 38)), 5);

    // An hour more: the ring drops its oldest hour and the chart moves with the newest.
    const int before = bar->maximum();
    feed(3600, t0 + SummHistory::max_points * second);
    chart->tick();
    chart->tick();
    EXPECT_EQ(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());
    chart->pbSummChart->grab();
    const double newest = history.time_at(history.point_count() - 1);
    const double pixel = chart->board().time_step() / chart->board().px_per_cm();
    EXPECT_GE(chart->board().last_context().t2 + pixel, newest);  // within the last pixel
    EXPECT_LT(chart->board().last_context().t1, newest);

    // Scrolled back 500 pixels: new readings keep the same distance from the end.
    bar->setValue(bar->maximum() - 500);
    EXPECT_DOUBLE_EQ(chart->scroll_offset(), 500);
    EXPECT_EQ(chart->board().position(), bar->maximum() - 500);
    feed(3600, t0 + (SummHistory::max_points + 3600) * second);
    chart->tick();
    chart->tick();
    EXPECT_EQ(bar->value(), bar->maximum() - 500);

    // A new span starts at the newest reading again.
    chart->ComboBox1->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(chart->scroll_offset(), 0);
    chart->tick();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(SummChartTest, ASpanLongerThanTheDataShowsAllOfItFromTheTop) {
    feed(3600);
    chart->ComboBox1->setCurrentIndex(0);  // ten seconds a centimetre: far longer than the box
    chart->tick();
    ASSERT_TRUE(chart->sbarVert->isEnabled());
    chart->sbarVert->setValue(chart->sbarVert->maximum() / 2);
    chart->ComboBox1->setCurrentIndex(11);  // three hours a centimetre: the hour is 12 pixels
    chart->tick();
    EXPECT_FALSE(chart->sbarVert->isEnabled());
    EXPECT_EQ(chart->board().position(), 0);
    EXPECT_GT(curve_pixels(), 5);
}

TEST_F(SummChartTest, TheBoundEditorTakesANumberAndRefusesLettersAndMixedSeparators) {
    feed(600);
    chart->tick();
    chart->pbSummChart->grab();  // paints, and so lays out the bounds' areas
    const QPoint right = bound_centre(true);
    chart->pbSummChartClick(right.x(), right.y());
    QLineEdit* edit = chart->bound_editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "10");
    EXPECT_FALSE(edit->accessibleName().isEmpty());
    // The editor sits over the value, inside the chart.
    EXPECT_TRUE(chart->rect().contains(edit->geometry()));
    EXPECT_GT(edit->geometry().right(), chart->pbSummChart->width() / 2);

    for (const char* bad : {"десять", "1,000.5"}) {
        edit->setText(QString::fromUtf8(bad));
        press(edit, Qt::Key_Return);
        EXPECT_TRUE(edit->isVisible()) << bad;
        EXPECT_TRUE(edit->toolTip().contains(QStringLiteral("числом"))) << bad;
        EXPECT_EQ(chart->column().curves[0].right, 10) << bad;
    }
    edit->setText("2,5");
    press(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(chart->column().curves[0].right, 2.5);

    chart->pbSummChart->grab();
    const QPoint left = bound_centre(false);
    chart->pbSummChartClick(left.x(), left.y());
    edit->setText("1");
    press(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(chart->column().curves[0].left, 0);
}

TEST_F(SummChartTest, TheLayoutAndTheSpanComeBackAtTheNextStart) {
    chart->column().curves[0].left = 0.5;
    chart->column().curves[0].right = 4;
    chart->ComboBox1->setCurrentIndex(5);
    chart->save_layout();
    chart->store_span();
    EXPECT_EQ(config.win_mashtab, 5);
    make_chart();
    EXPECT_EQ(chart->ComboBox1->currentIndex(), 5);
    EXPECT_DOUBLE_EQ(chart->span_days(), 600.0 / 86400);
    EXPECT_EQ(chart->column().curves[0].left, 0.5);
    EXPECT_EQ(chart->column().curves[0].right, 4);

    // The settings dialog's curve colour and width reach the chart's curve.
    config.curve_color = 0x008000;
    config.curve_width = 3;
    chart->take_curve_style();
    EXPECT_EQ(chart->column().curves[0].colour, 0x008000u);
    EXPECT_EQ(chart->column().curves[0].width, 3);
    EXPECT_EQ(
        lib::IniFile(config.settings_path).read_string("planshet_summ_Суммарный газ", "color", ""),
        "clGreen");
    EXPECT_EQ(chart->column().curves[0].left, 0.5);  // the bounds stay
}

TEST(SummChartInWindow, TheWindowsTickFeedsTheChartFromTheStationsHistory) {
    ensure_gui_app();
    QTemporaryDir dir;
    std::ostringstream errors;
    app::StationOptions options;
    options.program_folder = dir.path().toStdString() + "/";
    options.start_reader = false;
    std::optional<app::Station> station;
    station.emplace(std::move(options), errors);
    station->start();
    // Not a new installation: the first-start wizard would wait for an answer.
    station->config().first_start = false;
    station->config().summ_use = true;
    station->config().summ_show_win = true;
    auto form = std::make_unique<TTavroMainForm>(*station);
    form->resize(1200, 800);
    form->show();
    SummHistory& history = station->system().link().summ().history();
    for (int i = 0; i < 7200; ++i)
        history.append(t0 + i * second, static_cast<float>(1 + i % 50 / 100.0), 0);
    form->UpdateVisibility();
    QCoreApplication::processEvents();
    auto* bar = form->findChild<QScrollBar*>("sbarVert");
    auto* spans = form->findChild<QComboBox*>("ComboBox1");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(spans, nullptr);
    ASSERT_NE(form->findChild<QWidget*>("pbSummChart"), nullptr);
    spans->setCurrentIndex(2);  // a minute a centimetre: two hours do not fit
    form->MainTimerTimer();
    form->MainTimerTimer();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->value(), bar->maximum());

    // The exit stores the span and the layout with the settings.
    station->stop_requested();
    lib::IniFile ini(station->config().settings_path);
    EXPECT_TRUE(ini.section_exists("planshet_summ_Суммарный газ"));
    EXPECT_EQ(ini.read_integer("газосумматор", "win_mashtab", -1), 2);
    form.reset();
    station.reset();
}

}  // namespace

/*
 * The station's main window: a command bar, the total-gas strip, four pages (chromatogram,
 * journal, results table, history) and the menus, attached to the Station and driven by a 40 ms
 * timer that ticks the station and refreshes the indicators. Worker threads reach the window
 * through MainFormWake, which queues drain_calls onto the main thread. Commands mostly pass on to
 * the Station or the TavroSystem and then redraw; the chromatogram's range changes by buttons,
 * wheel and drag handles, all through apply_range. The constructor builds the widgets and calls
 * show_station last; release_core undoes its hookups both in the destructor and when construction
 * throws.
 */
#include "app/ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <tuple>

#include "app/demo_preset.h"
#include "app/export_command.h"
#include "app/station.h"
#include "app/ui/about_form.h"
#include "app/ui/calibration_viewer.h"
#include "app/ui/chromatogram_box.h"
#include "app/ui/chromatogram_output.h"
#include "app/ui/etalon_form.h"
#include "app/ui/help_window.h"
#include "app/ui/history_box.h"
#include "app/ui/journal_page.h"
#include "app/ui/results_table_model.h"
#include "app/ui/retention_editor.h"
#include "app/ui/settings_commands.h"
#include "app/ui/summ_chart.h"
#include "app/ui/table_dialogs.h"
#include "controls/role_controls.h"
#include "controls/selected_rows.h"
#include "controls/style_form.h"
#include "controls/text_indicator.h"
#include "lib/beep.h"
#include "lib/lock.h"
#include "lib/numstr.h"
#include "lib/sys_exception.h"
#include "output/ui/calc_export_dialog.h"
#include "output/ui/print_grid_form.h"
#include "records/history.h"
#include "records/journal.h"
#include "records/rzg_saver.h"
#include "records/text_grid.h"
#include "settings/configuration.h"
#include "settings/form_placement.h"
#include "settings/ini_file.h"
#include "station/data_sender.h"
#include "station/result_messages.h"
#include "summ/total_gas_part.h"
#include "system/tavro_system.h"

namespace {

// The INI section of the window's placement; placement_section adds a suffix for the slave and
// inlet roles.
constexpr const char* placement_section_base = "главное_окно";
constexpr const char* close_caption = "  Завершение работы";
constexpr const char* close_refused_text =
    "Для закрытия программы дождитесь завершения работы хроматографа";
constexpr const char* close_question_text = "Вы действительно хотите выйти из программы ?";
constexpr const char* state_running_text = "Р А Б О Т А";
constexpr const char* state_ready_text = "Г О Т О В";
// At the 40 ms timer each running tick advances the counter once, so one period is about 1.6 s.
// Example: counter values 0 to 10 show nothing, 11 to 39 show the text, and 40 starts a new
// period.
constexpr int blink_period = 40;  // ticks
constexpr int blink_hidden = 11;  // ticks of each period without the text

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The hint as tool tip and, for the status bar, its long part.
void set_hint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setToolTipDuration(10000);
    w->setStatusTip(status_text_of_hint(hint));
}

// A flat tool button of at least 30 px height with its hint, already placed on the bar.
QToolButton* tool_button(QToolBar* bar, const char* name, const QString& text,
                         const QString& hint) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    b->setMinimumHeight(30);
    set_hint(b, hint);
    bar->addWidget(b);
    return b;
}

// The indicators share a fixed height of 28 px so they line up on the bar.
TTextIndicator* indicator(QWidget* parent, const char* name, int min_width) {
    auto* i = new TTextIndicator(parent);
    i->setObjectName(name);
    i->setMinimumWidth(min_width);
    i->setFixedHeight(28);
    return i;
}

// The value is zero-padded to the given number of hex digits after "0x". Example: 255 with 6
// digits gives "0x0000FF".
std::string hex_text(std::int64_t v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// Wakes the main thread for the calls that worker threads post. The target is cleared under
// the mutex when the window goes, so a thread that posts at that moment never reaches a
// destroyed window.
struct MainFormWake {
    // Guards target: the wake function reads it under the lock, and release_core clears it under
    // the same lock.
    std::mutex mutex;
    QObject* target = nullptr;
    // The call queued onto the main thread; it runs drain_calls.
    std::function<void()> drain;
};

// Example: "Пуск|Запуск в ручном режиме" gives " Запуск в ручном режиме"; a hint without '|' is
// taken whole, trimmed, with one leading space.
QString status_text_of_hint(const QString& hint) {
    const qsizetype bar = hint.indexOf('|');
    return QStringLiteral(" ") + (bar >= 0 ? hint.mid(bar + 1) : hint).trimmed();
}

TTavroMainForm::TTavroMainForm(app::Station& station, QWidget* parent)
    : QMainWindow(parent), station_(station), system_(station.system()), config_(station.config()) {
    setObjectName("TavroMainForm");

    // Created here but started only at the end of show_station, after everything it reads is set
    // up.
    MainTimer = new QTimer(this);
    MainTimer->setObjectName("MainTimer");
    MainTimer->setInterval(40);
    connect(MainTimer, &QTimer::timeout, this, &TTavroMainForm::MainTimerTimer);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);
    build_tool_bar();
    build_total_gas_strip(central);
    // The strip sits above the pages, which take all the remaining height (stretch 1).
    column->addWidget(Panel1);
    build_pages();
    column->addWidget(PageControl, 1);
    build_menus();
    statusBar()->setObjectName("StatusBar1");
    statusBar()->setSizeGripEnabled(true);
    BuildStamp = new QLabel(QStringLiteral("Сборка: ") + build_stamp(), statusBar());
    BuildStamp->setObjectName("BuildStamp");
    statusBar()->addPermanentWidget(BuildStamp);
    style_form(this);

    // show_station hooks the window into the station and its threads; if it throws, those hooks
    // are removed before the exception leaves.
    try {
        show_station();
    } catch (...) {
        // No destructor runs for a window that was never made: nothing may call it back.
        release_core();
        throw;
    }
}

// The timer stops first, so no tick runs while the hooks are being removed. When show_station
// threw before creating the wake, wake_ is empty and that step is skipped.
void TTavroMainForm::release_core() {
    MainTimer->stop();
    if (wake_) {
        // A thread that posts from now on finds no window to wake.
        std::lock_guard<std::mutex> hold(wake_->mutex);
        wake_->target = nullptr;
    }
    // The system's calls get an empty wake function, and the station is detached from this window;
    // the four signal connections are then cut so none of them reaches the window again.
    system_.calls().set_wake({});
    station_.attach(nullptr);
    started_.disconnect();
    finished_.disconnect();
    history_.disconnect();
    saving_.disconnect();
}

TTavroMainForm::~TTavroMainForm() {
    // The hooks go before the placement is written, so nothing calls back into a window that is
    // being taken apart.
    release_core();
    save_placement();
}

void TTavroMainForm::inform(const std::string& caption, const std::string& text) {
    QMessageBox::information(this, q(caption), q(text));
}

void TTavroMainForm::error(const std::string& caption, const std::string& text) {
    QMessageBox::critical(this, q(caption), q(text));
}

// The third argument is ignored; only Yes gives true.
bool TTavroMainForm::ask(const std::string& caption, const std::string& text, bool) {
    return QMessageBox::question(this, q(caption), q(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TTavroMainForm::cycle_error(const std::string&) {
    // The station has put the text over the chromatogram.
    RefreshView();
}

void TTavroMainForm::bring_to_front() {
    // The minimised bit is cleared and the active bit set, so a minimised window comes back at its
    // previous size before it is raised and activated.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Layout

void TTavroMainForm::build_tool_bar() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFixedHeight(36);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    // The command bar a shade darker than the window.
    {
        QPalette bar = ToolBar1->palette();
        const QColor w = bar.color(QPalette::Window);
        bar.setColor(QPalette::Window,
                     to_qcolor(tint(lib::make_color(w.red(), w.green(), w.blue()), -20)));
        ToolBar1->setPalette(bar);
        ToolBar1->setAutoFillBackground(true);
    }

    // Runs MenuStart, the same handler as F5.
    ToolButton1 = tool_button(ToolBar1, "ToolButton1", QStringLiteral("Пуск"),
                              QStringLiteral(" Запуск хроматографа в ручном режиме "));
    connect(ToolButton1, &QToolButton::clicked, this, &TTavroMainForm::MenuStart);
    ToolBar1->addSeparator();
    struct ModeButton {
        QToolButton** button;
        const char* name;
        const char* text;
        const char* hint;
        int mode;
    };
    // Each entry points at the member that will hold its button, so the loop below both creates
    // the buttons and fills ToolButton3 to ToolButton9.
    const ModeButton modes[] = {
        {&ToolButton3, "ToolButton3", "Н", " Непрерывный режим ", TavroSystem::mode_continuous},
        {&ToolButton4, "ToolButton4", "В", " Режим работы по времени ", TavroSystem::mode_timed},
        {&ToolButton5, "ToolButton5", "Р", " Ручной режим работы ", TavroSystem::mode_manual},
        {&ToolButton6, "ToolButton6", "М", " Режим по метке глубины ",
         TavroSystem::mode_depth_mark},
        {&ToolButton8, "ToolButton8", "Г", " От показаний газосумматора",
         TavroSystem::mode_total_gas},
        {&ToolButton9, "ToolButton9", "О", "  По команде от основного хроматографа",
         TavroSystem::mode_from_main},
    };
    for (const ModeButton& m : modes) {
        QToolButton* b =
            tool_button(ToolBar1, m.name, QString::fromUtf8(m.text), QString::fromUtf8(m.hint));
        b->setCheckable(true);
        b->setMinimumWidth(30);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        // The mode is copied so each button's handler keeps its own value after the loop ends.
        const int mode = m.mode;
        // A click never releases the pressed mode: the display follows the controller.
        connect(b, &QToolButton::clicked, this, [this, mode] { MenuSelectWorkMode(mode); });
        *m.button = b;
    }
    ToolBar1->addSeparator();
    // Confirms the current values through the station; UpdateVisibility disables it while
    // save_all_values is set.
    BitBtn1 = new QPushButton(QStringLiteral("Сохр."), ToolBar1);
    BitBtn1->setObjectName("BitBtn1");
    set_hint(BitBtn1, QStringLiteral(" Сохранить текущую разгонку "));
    connect(BitBtn1, &QPushButton::clicked, this, &TTavroMainForm::ButtonSaveValues);
    ToolBar1->addWidget(BitBtn1);
    ToolBar1->addSeparator();

    indiWorkMode = indicator(ToolBar1, "indiWorkMode", 170);
    indiWorkMode->SetGradientColor1(8421504);
    indiWorkMode->SetGradientColor2(5131854);
    indiWorkMode->FontColor = 16777215;
    {
        QFont f = indiWorkMode->font();
        f.setBold(true);
        indiWorkMode->setFont(f);
    }
    // Sets the tool tip and status tip of the work-mode indicator; ShowWorkMode writes its text.
    set_hint(indiWorkMode,
             QStringLiteral(" Текущий режим работы \r\n Для выбора режима используйте кнопки "
                            "\"Н\", \"В\", \"Р\" и \"Г\" "));
    ToolBar1->addWidget(indiWorkMode);
    // Shows the chromatograph state; ShowCycleState sets its colours and its blinking text.
    indiCurMode = indicator(ToolBar1, "indiCurMode", 130);
    indiCurMode->FontColor = 16777215;
    {
        QFont f = indiCurMode->font();
        f.setBold(true);
        indiCurMode->setFont(f);
    }
    set_hint(indiCurMode, QStringLiteral(" Состояние хроматографа "));
    ToolBar1->addWidget(indiCurMode);
    // Shows the seconds since the cycle started; ShowCycleTime fills it and clears it when idle.
    indiTime = indicator(ToolBar1, "indiTime", 80);
    set_hint(indiTime, QStringLiteral(" Время с начала цикла "));
    ToolBar1->addWidget(indiTime);

    // The programmed separation panel: four fields and a button, shown only in manufacturer mode.
    pnlGHK = new QWidget(ToolBar1);
    pnlGHK->setObjectName("pnlGHK");
    auto* gh = new QHBoxLayout(pnlGHK);
    gh->setContentsMargins(4, 0, 0, 0);
    // Each field gets a label in front and the label's trimmed text as its accessible name.
    const auto field = [&](const char* name, const char* label) {
        gh->addWidget(new QLabel(QString::fromUtf8(label), pnlGHK));
        auto* e = new QLineEdit(pnlGHK);
        e->setObjectName(name);
        e->setAccessibleName(QString::fromUtf8(label).trimmed());
        e->setMaximumWidth(60);
        gh->addWidget(e);
        return e;
    };
    edGHPts = field("edGHPts", "   Прогр. разделение: точки ");
    edGHK = field("edGHK", "коэфф:");
    edDt = field("edDt", " Дт");
    edDk = field("edDk", "Дк:");
    btnGHSetup = new QPushButton(QStringLiteral("Установить"), pnlGHK);
    btnGHSetup->setObjectName("btnGHSetup");
    set_hint(btnGHSetup, QStringLiteral("Установить коэффициенты"));
    connect(btnGHSetup, &QPushButton::clicked, this, &TTavroMainForm::btnGHSetupClick);
    gh->addWidget(btnGHSetup);
    // A widget on a tool bar is shown and hidden through the action addWidget returns, so the
    // action is kept for UpdateVisibility.
    pnlGHK_action_ = ToolBar1->addWidget(pnlGHK);
}

void TTavroMainForm::build_total_gas_strip(QWidget* host) {
    Panel1 = new QWidget(host);
    Panel1->setObjectName("Panel1");
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(new QLabel(QStringLiteral("Показания газосумматора"), Panel1));
    // The total-gas reading; ShowTotalGas replaces the "0,00" once the station has a reading to
    // show.
    indiSumm = indicator(Panel1, "indiSumm", 90);
    indiSumm->SetText(QStringLiteral("0,00"));
    row->addWidget(indiSumm);
    row->addWidget(new QLabel(QStringLiteral("%"), Panel1));
    // Label4 and Label5 start empty and are shown only while show_adc_values is set.
    Label4 = new QLabel(Panel1);
    Label4->setObjectName("Label4");
    Label5 = new QLabel(Panel1);
    Label5->setObjectName("Label5");
    row->addWidget(Label4);
    row->addWidget(Label5);
    row->addStretch(1);
}

// The tabs come in the order Хроматограмма, Журнал, Таблица, История; index 0 is the chromatogram
// page.
void TTavroMainForm::build_pages() {
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    PageControl->setDocumentMode(true);
    build_chromatogram_page();
    TabSheet3 = new QWidget(PageControl);
    TabSheet3->setObjectName("TabSheet3");
    // The journal page works on the station's journal and refreshes itself when it changes.
    journalPage = new JournalPage(station_.journal(), TabSheet3);
    auto* journal_layout = new QVBoxLayout(TabSheet3);
    journal_layout->setContentsMargins(0, 0, 0, 0);
    journal_layout->addWidget(journalPage);
    PageControl->addTab(TabSheet3, QStringLiteral("Журнал"));
    build_table_page();
    build_history_page();
    PageControl->setCurrentIndex(0);
}

void TTavroMainForm::build_chromatogram_page() {
    TabSheet1 = new QWidget(PageControl);
    TabSheet1->setObjectName("TabSheet1");
    auto* page = new QVBoxLayout(TabSheet1);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new QToolBar(TabSheet1);
    bar->setObjectName("ToolBar2");
    tbtnZoomIn =
        tool_button(bar, "tbtnZoomIn", QStringLiteral("+"), QStringLiteral(" Увеличить график "));
    tbtnZoomOut =
        tool_button(bar, "tbtnZoomOut", QStringLiteral("−"), QStringLiteral(" Уменьшить график "));
    tbtnAutoZoom = tool_button(bar, "tbtnAutoZoom", QStringLiteral("A"),
                               QStringLiteral(" Автоматическое масштабирование "));
    tbtnAutoZoom->setCheckable(true);
    // Auto scaling is on at start; apply_range keeps this button checked exactly while the upper
    // bound is 0.
    tbtnAutoZoom->setChecked(true);
    for (QToolButton* b : {tbtnZoomIn, tbtnZoomOut, tbtnAutoZoom}) {
        b->setMinimumWidth(30);
        // All three zoom buttons go to ChangeGraphicsRange, which tells them apart by the button
        // passed.
        connect(b, &QToolButton::clicked, this, [this, b] { ChangeGraphicsRange(b); });
    }
    bar->addSeparator();
    btnPrintGraphics = tool_button(bar, "btnPrintGraphics", QStringLiteral("Печать..."),
                                   QStringLiteral(" Распечатка хроматограммы "));
    connect(btnPrintGraphics, &QToolButton::clicked, this, &TTavroMainForm::MenuPrint);
    btnSavePicture = tool_button(bar, "btnSavePicture", QStringLiteral("Рисунок..."),
                                 QStringLiteral(" Сохранить хроматограмму как рисунок "));
    connect(btnSavePicture, &QToolButton::clicked, this, &TTavroMainForm::MenuSavePicture);
    bar->addSeparator();
    indiAdc = new TTextIndicator(bar);
    indiAdc->setObjectName("indiAdc");
    indiAdc->Alignment = Qt::AlignLeft;
    indiAdc->setMinimumWidth(420);
    indiAdc->setFixedHeight(22);
    {
        QFont f(installed_font_family("Lucida Console"));
        f.setPointSize(9);
        indiAdc->setFont(f);
    }
    // The starting text stays until a tick runs with show_adc_values set.
    indiAdc->SetText(QStringLiteral("АЦП=0000h ДИАП=0"));
    set_hint(indiAdc, QStringLiteral(" Значение АЦП "));
    // Kept so UpdateVisibility can hide the ADC readout, which lives on a tool bar.
    indiAdc_action_ = bar->addWidget(indiAdc);
    page->addWidget(bar);

    Splitter1 = new QSplitter(Qt::Horizontal, TabSheet1);
    Splitter1->setObjectName("Splitter1");
    DrawPanel = new QWidget(Splitter1);
    DrawPanel->setObjectName("DrawPanel");
    auto* draw_row = new QHBoxLayout(DrawPanel);
    draw_row->setContentsMargins(0, 0, 0, 0);
    draw_row->setSpacing(0);
    PaintBox = new ChromatogramPaintBox(
        system_.view(), [this] { return view_draw_settings(config_); }, DrawPanel);
    draw_row->addWidget(PaintBox, 1);
    connect(PaintBox, &ChromatogramPaintBox::wheelTurned, this, &TTavroMainForm::ZoomByWheel);
    // A drag on the chromatogram itself passes the paint box as the handle; DragMove treats any
    // handle other than Image1 and Image2 as a shift of both bounds.
    connect(PaintBox, &ChromatogramPaintBox::dragStarted, this,
            [this](int y) { DragStart(PaintBox, y); });
    connect(PaintBox, &ChromatogramPaintBox::dragMoved, this, &TTavroMainForm::DragMove);
    connect(PaintBox, &ChromatogramPaintBox::dragEnded, this, &TTavroMainForm::DragEnd);
    Panel3 = new QWidget(DrawPanel);
    Panel3->setObjectName("Panel3");
    Panel3->setFixedWidth(14);
    auto* handles = new QVBoxLayout(Panel3);
    handles->setContentsMargins(1, 1, 1, 1);
    // Each handle is a label with this window as its event filter; eventFilter turns mouse
    // presses, moves and releases on it into a drag of the range.
    const auto handle = [&](const char* name, const char* hint) {
        auto* h = new QLabel(QStringLiteral("↕"), Panel3);
        h->setObjectName(name);
        h->setAlignment(Qt::AlignCenter);
        set_hint(h, QString::fromUtf8(hint));
        h->setAccessibleName(QString::fromUtf8(hint).trimmed());
        h->setCursor(Qt::SizeVerCursor);
        h->installEventFilter(this);
        return h;
    };
    // Image1 moves the upper bound, Image3 both bounds, Image2 the lower bound, as DragMove tells
    // them apart; the stretches put them at the top, middle and bottom of the strip.
    Image1 = handle("Image1", " Изменение верхнего диапазона графика ");
    Image3 = handle("Image3", " Перемещение графика вверх или вниз ");
    Image2 = handle("Image2", " Изменение нижнего диапазона графика ");
    handles->addWidget(Image1);
    handles->addStretch(1);
    handles->addWidget(Image3);
    handles->addStretch(1);
    handles->addWidget(Image2);
    draw_row->addWidget(Panel3);
    Splitter1->addWidget(DrawPanel);

    MyContainer5 = new TMyContainer(QStringLiteral("Газосумматор"), Splitter1);
    MyContainer5->setObjectName("MyContainer5");
    auto* chart = new QVBoxLayout(MyContainer5->body());
    chart->setContentsMargins(2, 2, 2, 2);
    // The total-gas chart draws the link's total-gas history beside the chromatogram.
    summChart = new SummChart(config_, system_.link().summ().history(), MyContainer5->body());
    chart->addWidget(summChart, 1);
    GroupBox1 = new TMyGroupBox(QStringLiteral("Курсор"), MyContainer5->body());
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setAutoFillBackground(true);
    auto* cursor = new QVBoxLayout(GroupBox1);
    for (const char* text : {"Время:", "Глубина:", "Сумм. газ:"})
        cursor->addWidget(new QLabel(QString::fromUtf8(text), GroupBox1));
    // The cursor box starts hidden; RefreshView gives it the chromatogram's background colour.
    GroupBox1->hide();
    chart->addWidget(GroupBox1);
    Splitter1->addWidget(MyContainer5);
    // Extra width goes to the chromatogram; show_station sets the first sizes from the chart width
    // kept in the configuration.
    Splitter1->setStretchFactor(0, 1);
    page->addWidget(Splitter1, 1);
    PageControl->addTab(TabSheet1, QStringLiteral("Хроматограмма"));
}

void TTavroMainForm::build_table_page() {
    TabSheet4 = new QWidget(PageControl);
    TabSheet4->setObjectName("TabSheet4");
    auto* page = new QVBoxLayout(TabSheet4);
    page->setContentsMargins(2, 2, 2, 2);
    auto* buttons = new QHBoxLayout;
    // Prints through print_results_table with the table's current selection (SpeedButton3Click).
    btnPrintTable = new QPushButton(QStringLiteral("Распечатать..."), TabSheet4);
    btnPrintTable->setObjectName("btnPrintTable");
    connect(btnPrintTable, &QPushButton::clicked, this, &TTavroMainForm::SpeedButton3Click);
    btnRedactTable = new QPushButton(QStringLiteral("Редакт. >>"), TabSheet4);
    btnRedactTable->setObjectName("btnRedactTable");
    btnUndoTable = new QPushButton(QStringLiteral("Отмена"), TabSheet4);
    btnUndoTable->setObjectName("btnUndoTable");
    // Hidden again after clearing, after deleting rows and on leaving edit mode.
    btnUndoTable->hide();
    SpeedButton1 = new QToolButton(TabSheet4);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setText(QStringLiteral("Реверс"));
    SpeedButton1->setCheckable(true);
    set_hint(SpeedButton1, QStringLiteral(" Поменять порядок газов "));
    connect(SpeedButton1, &QToolButton::clicked, this, &TTavroMainForm::SpeedButton1Click);
    mbExport = new QPushButton(QStringLiteral("Экспорт в Excel"), TabSheet4);
    mbExport->setObjectName("mbExport");
    connect(mbExport, &QPushButton::clicked, this, &TTavroMainForm::mbExportClick);
    pbOO = new QProgressBar(TabSheet4);
    pbOO->setObjectName("pbOO");
    pbOO->hide();
    Label3 = new QLabel(
        QStringLiteral("После изменения значения следует нажимать клавишу \"Enter\""), TabSheet4);
    Label3->setObjectName("Label3");
    // Shown only in edit mode (N11Click), where a changed cell has to be confirmed with Enter.
    Label3->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{btnPrintTable, btnRedactTable, btnUndoTable,
                                                      SpeedButton1, mbExport, pbOO, Label3})
        buttons->addWidget(w);
    buttons->addStretch(1);
    page->addLayout(buttons);

    grTextValues = new QTableView(TabSheet4);
    grTextValues->setObjectName("grTextValues");
    grTextValues->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Row commands act on one block of rows: rows picked apart would take the rows between
    // them along.
    grTextValues->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Cells are read-only until edit mode is switched on by N11Click.
    grTextValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grTextValues->setAccessibleName(QStringLiteral("Таблица результатов"));
    grTextValues->verticalHeader()->hide();
    // A million rows: every row has the same height, so the view never measures them.
    grTextValues->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grTextValues->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grTextValues->setWordWrap(false);
    // The fixed cells a shade darker than the grid.
    QPalette fixed = grTextValues->horizontalHeader()->palette();
    const QColor base = fixed.color(QPalette::Base);
    fixed.setColor(QPalette::Button,
                   to_qcolor(tint(lib::make_color(base.red(), base.green(), base.blue()), -20)));
    grTextValues->horizontalHeader()->setPalette(fixed);
    page->addWidget(grTextValues, 1);

    // One menu for both the table's right-click and the "Редакт. >>" button.
    popmTable = new QMenu(this);
    popmTable->setObjectName("popmTable");
    N8 = popmTable->addAction(QStringLiteral("Очистить всю таблицу..."));
    N8->setObjectName("N8");
    connect(N8, &QAction::triggered, this, &TTavroMainForm::N8Click);
    N9 = popmTable->addAction(QStringLiteral("Удалить выделенные строки..."));
    N9->setObjectName("N9");
    connect(N9, &QAction::triggered, this, &TTavroMainForm::N9Click);
    popmTable->addSeparator();
    N11 = popmTable->addAction(QStringLiteral("Включить режим редактирования"));
    N11->setObjectName("N11");
    connect(N11, &QAction::triggered, this, &TTavroMainForm::N11Click);
    grTextValues->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grTextValues, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The click point is in the viewport's coordinates, so it is mapped from the viewport, not
        // from the table.
        popmTable->popup(grTextValues->viewport()->mapToGlobal(at));
    });
    connect(btnRedactTable, &QPushButton::clicked, this, [this] {
        // Before the menu opens from the button, N11's text says which way the switch will go: it
        // reads ОТКЛЮЧИТЬ while editing is on.
        const bool editing = system_.grid().edit_mode();
        N11->setText(editing ? QStringLiteral("ОТКЛЮЧИТЬ режим редактирования")
                             : QStringLiteral("ВКЛЮЧИТЬ режим редактирования"));
        popmTable->popup(btnRedactTable->mapToGlobal(QPoint(0, btnRedactTable->height())));
    });
    PageControl->addTab(TabSheet4, QStringLiteral("Таблица"));
}

void TTavroMainForm::build_history_page() {
    TabSheet5 = new QWidget(PageControl);
    TabSheet5->setObjectName("TabSheet5");
    auto* page = new QVBoxLayout(TabSheet5);
    page->setContentsMargins(2, 2, 2, 2);
    auto* buttons = new QHBoxLayout;
    MyButton1 = new TMyButton(QStringLiteral("Печать..."), TabSheet5);
    MyButton1->setObjectName("MyButton1");
    connect(MyButton1, &TMyButton::clicked, this, &TTavroMainForm::MyButton1Click);
    MyButton2 = new TMyButton(QStringLiteral("Сохранить..."), TabSheet5);
    MyButton2->setObjectName("MyButton2");
    connect(MyButton2, &TMyButton::clicked, this, &TTavroMainForm::MyButton2Click);
    buttons->addWidget(MyButton1);
    buttons->addWidget(MyButton2);
    buttons->addStretch(1);
    page->addLayout(buttons);

    ScrollBox1 = new QScrollArea(TabSheet5);
    ScrollBox1->setObjectName("ScrollBox1");
    // Not resized by the scroll area: eventFilter sets the box's size whenever the viewport is
    // resized.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pboxHistory = new HistoryPaintBox(
        system_.history(), [this] { return view_draw_settings(config_); }, ScrollBox1);
    // The box paints and takes clicks only while the history page is the current tab.
    pboxHistory->page_active = [this] { return PageControl->currentWidget() == TabSheet5; };
    pboxHistory->setAccessibleName(QStringLiteral("Анализы истории"));
    ScrollBox1->setWidget(pboxHistory);
    // A double click prints the selected analysis, as the "Печать..." button does.
    connect(pboxHistory, &HistoryPaintBox::doubleClicked, this, &TTavroMainForm::MyButton1Click);
    page->addWidget(ScrollBox1, 1);
    ScrollBox1->viewport()->installEventFilter(this);
    PageControl->addTab(TabSheet5, QStringLiteral("История"));
    // The box paints nothing while its page is hidden, so it is repainted when the page comes to
    // the front.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (pboxHistory != nullptr && PageControl->currentWidget() == TabSheet5)
            pboxHistory->update();
    });
}

void TTavroMainForm::build_menus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    QMenu* device = bar->addMenu(QStringLiteral("Хроматограф"));
    device->setObjectName("N22");
    MenuStartItem = new QAction(QStringLiteral("Запуск"), this);
    MenuStartItem->setObjectName("MenuStart");
    MenuStartItem->setShortcut(Qt::Key_F5);
    // Hidden in the menu, but its shortcut still works: the action belongs to the window.
    addAction(MenuStartItem);
    connect(MenuStartItem, &QAction::triggered, this, &TTavroMainForm::MenuStart);
    mProgrev = device->addAction(QStringLiteral("Запуск прогрева колонок..."));
    mProgrev->setObjectName("mProgrev");
    connect(mProgrev, &QAction::triggered, this, &TTavroMainForm::mProgrevClick);
    QAction* andi = device->addAction(QStringLiteral("Выгрузить хроматограмму в ANDI (.cdf)..."));
    andi->setObjectName("MenuExportAndi");
    connect(andi, &QAction::triggered, this, &TTavroMainForm::MenuExportAndi);
    device->addSeparator();
    MenuExitItem = device->addAction(QStringLiteral("Выход из программы"));
    MenuExitItem->setObjectName("MenuExit");
    MenuExitItem->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    // Closing goes through closeEvent, so the station may refuse it.
    connect(MenuExitItem, &QAction::triggered, this, &QWidget::close);

    // The settings, calibration, help and About come with their dialogs.
    QMenu* setup = bar->addMenu(QStringLiteral("Настройка"));
    setup->setObjectName("N31");
    QAction* general = setup->addAction(QStringLiteral("Общие настройки..."));
    general->setObjectName("MenuProgrammConf");
    connect(general, &QAction::triggered, this, [this] { run_general_setup(*this); });
    QAction* working = setup->addAction(QStringLiteral("Рабочие настройки..."));
    working->setObjectName("MenuTavroOpt");
    working->setShortcut(QKeySequence(Qt::Key_F11));
    connect(working, &QAction::triggered, this, [this] { run_working_settings(*this); });
    QAction* n13 = setup->addAction(QStringLiteral("Время выхода газов"));
    n13->setObjectName("N13");
    connect(n13, &QAction::triggered, this, &TTavroMainForm::N13Click);
    QAction* etalon = setup->addAction(QStringLiteral("Калибровка хроматографа..."));
    etalon->setObjectName("MenuEtalon");
    connect(etalon, &QAction::triggered, this, &TTavroMainForm::MenuEtalonClick);
    QMenu* help = bar->addMenu(QStringLiteral("Справка"));
    help->setObjectName("N36");
    MenuHelpItem = help->addAction(QStringLiteral("Вызов справки"));
    MenuHelpItem->setObjectName("MenuHelp");
    MenuHelpItem->setShortcut(Qt::Key_F1);
    // With application scope, F1 opens the help from any window of the program, not only from this
    // one.
    MenuHelpItem->setShortcutContext(Qt::ApplicationShortcut);
    connect(MenuHelpItem, &QAction::triggered, this, &TTavroMainForm::MenuHelp);
    MenuAboutItem = help->addAction(QStringLiteral("О программе..."));
    MenuAboutItem->setObjectName("MenuAbout");
    connect(MenuAboutItem, &QAction::triggered, this, &TTavroMainForm::MenuAbout);
}

// ---------------------------------------------------------------------------------------------
// Start

void TTavroMainForm::show_station() {
    // Queued calls of the worker threads run on the main thread as soon as they are posted.
    auto wake = std::make_shared<MainFormWake>();
    // The struct is shared by the window and the wake function; it outlives the window while any
    // thread still holds the function, and only target is cleared when the window goes.
    wake->target = this;
    wake->drain = [this] { drain_calls(); };
    wake_ = wake;
    // The lock covers only reading target and posting the call; drain_calls runs later, on the
    // main thread, from the event loop.
    system_.calls().set_wake([wake] {
        std::lock_guard<std::mutex> hold(wake->mutex);
        if (wake->target != nullptr)
            QMetaObject::invokeMethod(wake->target, wake->drain, Qt::QueuedConnection);
    });
    // Attached after the wake is in place, so calls the station posts from now on reach this
    // window.
    station_.attach(this);

    // The first fill of fonts and column widths; it runs again after rebuild_grid, because the
    // widths are measured from the grid's contents.
    ApplyTableFont();
    UpdateVisibility();
    journalPage->refresh();
    TextGrid& grid = system_.grid();
    tableModel = new ResultsTableModel(grid, this);
    grTextValues->setModel(tableModel);
    // A new record comes into sight when the operator looks at the newest ones; someone
    // reading older rows keeps his place.
    connect(tableModel, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = grTextValues->verticalScrollBar();
        // At the bottom means the operator is reading the newest rows; the flag is taken before
        // the insert changes the scroll bar's maximum.
        table_follows_ = bar->value() >= bar->maximum();
    });
    connect(tableModel, &QAbstractItemModel::rowsInserted, this, [this] {
        if (table_follows_) grTextValues->scrollToBottom();
    });
    // Example: a 1280 px window with a stored chart width of 300 gives {980, 300}; the max keeps
    // the first size at least 1 px. A splitter state restored in restore_placement replaces these
    // sizes.
    Splitter1->setSizes({std::max(1, width() - config_.win_width), config_.win_width});
    ShowWorkMode();
    // A new installation is set up first, once the window is on the screen.
    if (config_.first_start)
        QTimer::singleShot(0, this, [this] {
            // The check skips the setup when the window is not on the screen by the time the
            // queued call runs.
            if (isVisible()) run_general_setup(*this);
        });
    // Called after the default splitter sizes, so a stored splitter state wins over them.
    restore_placement();
    // The Реверс button shows the grid's stored order before the grid is rebuilt with it.
    SpeedButton1->setChecked(grid.reverse_mode);
    grid.rebuild_grid();
    ApplyTableFont();
    grTextValues->scrollToBottom();

    watch_instance_socket();
    // The first tick comes 40 ms after this; every tick restarts the timer itself
    // (MainTimerTimer).
    MainTimer->start();
    PageControl->setCurrentWidget(TabSheet1);

    // The connections are kept in members and cut in release_core.
    started_ = system_.cycle_started.connect([this] {
        ShowCycleState();
        ShowWorkMode();
    });
    // The controller gave the view the run's last points as the run ended: they are shown now,
    // not at the next repaint something else asks for.
    finished_ = system_.cycle_finished.connect([this](ResultCodes) {
        ShowCycleState();
        RefreshView();
    });
    // The box repaints only while the history page is shown; otherwise the tab change repaints it.
    history_ = system_.history().history_changed.connect([this] { pboxHistory->update(); });
    // The chart's width is kept for the next start.
    saving_ = station_.saving.connect([this] {
        if (MyContainer5->isVisible()) config_.win_width = MyContainer5->width();
        summChart->save_layout();
        summChart->store_span();
    });

    RefreshView();
    UpdateCaption();
    // The fields show the configuration with the same decimals btnGHSetupClick writes back: 2 for
    // the coefficient, 1 for Дт and Дк.
    edGHK->setText(q(lib::real_to_text(config_.gh_koeff, 2)));
    edGHPts->setText(QString::number(config_.gh_points));
    edDt->setText(q(lib::real_to_text(config_.correct_gas_seconds, 1)));
    edDk->setText(q(lib::real_to_text(config_.correct_gas_k, 1)));
    // Sets the state indicator for the first time.
    ShowCycleState();
}

void TTavroMainForm::watch_instance_socket() {
    // A negative descriptor means the station has no instance socket, and then nothing is watched.
    if (station_.instance_socket_fd() < 0) return;
    // The notifier fires on the main thread whenever the socket has data to read, and the station
    // then reads the messages.
    socket_notifier_ =
        new QSocketNotifier(station_.instance_socket_fd(), QSocketNotifier::Read, this);
    connect(socket_notifier_, &QSocketNotifier::activated, this,
            [this] { station_.receive_instance_messages(); });
}

std::string TTavroMainForm::placement_section() const {
    // A slave gets "главное_окно_ведомый" even when it is also an inlet, an inlet
    // "главное_окно_вход", any other instance the base name; so instances in different roles keep
    // separate placements.
    if (config_.master_window_handle != 0) return std::string(placement_section_base) + "_ведомый";
    if (config_.inlet_role) return std::string(placement_section_base) + "_вход";
    return placement_section_base;
}

void TTavroMainForm::restore_placement() {
    lib::IniFile ini(config_.settings_path);
    const std::string section = placement_section();
    // A first start fills the screen's work area; later starts restore what the operator left,
    // kept on the screen (a smaller monitor, a changed resolution).
    QRect area(0, 0, 1280, 1024);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // A stored width marks an earlier start; without it the defaults are the whole work area,
    // maximised.
    const bool stored = ini.value_exists(section, "width");
    lib::FormPlacement p{
        area.left(), area.top(), area.width(), area.height(),
        static_cast<int>(stored ? lib::WindowState::normal : lib::WindowState::maximized)};
    lib::restore_form_placement(p, section, ini);
    QRect g(p.left, p.top, p.width, p.height);
    // Stored bounds under 400 by 300 px are replaced by the work area's size, and larger ones are
    // cut down to it.
    if (g.width() < 400 || g.height() < 300) g.setSize(area.size());
    g.setSize(g.size().boundedTo(area.size()));
    // Example: a work area from 0 to 1919 wide and a window 800 wide at left 1800 gives 1919 - 800
    // + 1 = 1120 as the new left; top is clamped the same way.
    if (!area.contains(g.topLeft()) || !area.contains(g.bottomRight()))
        g.moveTopLeft(QPoint(std::clamp(g.left(), area.left(), area.right() - g.width() + 1),
                             std::clamp(g.top(), area.top(), area.bottom() - g.height() + 1)));
    setGeometry(g);
    if (p.state == static_cast<int>(lib::WindowState::maximized))
        setWindowState(windowState() | Qt::WindowMaximized);
    // The splitter's state is kept in the INI as Base64 text; an empty value leaves the sizes as
    // they are.
    const QByteArray splitter = QByteArray::fromBase64(
        QByteArray::fromStdString(ini.read_string(section, "splitter1", "")));
    if (!splitter.isEmpty()) Splitter1->restoreState(splitter);
}

void TTavroMainForm::save_placement() {
    lib::IniFile ini(config_.settings_path);
    // normalGeometry is the bounds the window has when neither maximised nor minimised, so a
    // maximised window is stored with its normal size and its state.
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    lib::WindowState st = lib::WindowState::normal;
    if (isMaximized()) st = lib::WindowState::maximized;
    // Minimised wins over maximised when both flags are set.
    if (isMinimized()) st = lib::WindowState::minimized;
    // The right and bottom edges are stored as left + width and top + height.
    lib::save_form_placement(lib::FormPlacement::from_rect(g.left(), g.top(), g.left() + g.width(),
                                                           g.top() + g.height(), st),
                             placement_section(), ini);
    ini.write_string(placement_section(), "splitter1",
                     Splitter1->saveState().toBase64().toStdString());
}

// ---------------------------------------------------------------------------------------------
// Commands

void TTavroMainForm::MenuStart() {
    // The station decides whether a cycle may start.
    station_.start_cycle();
}

void TTavroMainForm::MenuSelectWorkMode(int mode) {
    // The mode buttons show the mode the controller reports, set in ShowWorkMode, not the one
    // clicked.
    station_.select_work_mode(mode);
}

void TTavroMainForm::mProgrevClick() {
    station_.start_warmup();
}

void TTavroMainForm::ButtonSaveValues() {
    station_.confirm_values();
}

void TTavroMainForm::SpeedButton1Click() {
    // The grid is rebuilt in the new order, and its columns are measured again for the new
    // contents.
    system_.grid().reverse_mode = SpeedButton1->isChecked();
    system_.grid().rebuild_grid();
    ApplyTableFont();
    grTextValues->viewport()->update();
}

void TTavroMainForm::N11Click() {
    // Each call turns edit mode the other way.
    const bool on = !system_.grid().edit_mode();
    system_.grid().set_edit_mode(on);
    // In edit mode single cells are selected and any edit trigger opens a cell; otherwise whole
    // rows are selected and nothing is edited.
    grTextValues->setSelectionBehavior(on ? QAbstractItemView::SelectItems
                                          : QAbstractItemView::SelectRows);
    grTextValues->setEditTriggers(on ? QAbstractItemView::AllEditTriggers
                                     : QAbstractItemView::NoEditTriggers);
    if (!on) btnUndoTable->hide();
    Label3->setVisible(on);
    system_.grid().rebuild_grid();
}

// ---------------------------------------------------------------------------------------------
// Zoom and drag of the chromatogram

namespace {
// The limits of the graph's upper bound in mV, as the refusal text says; apply_range treats an
// upper bound of 0 as auto scaling.
constexpr double lowest_upper = 0.001;
constexpr double highest_upper = 20000;
constexpr const char* zoom_refused =
    "Масштаб не изменён: верхняя граница графика должна быть от 0,001 до 20000 мВ";
}  // namespace

void TTavroMainForm::apply_range(double lower, double upper) {
    system_.view().set_range(lower, upper);
    // The auto button stays checked exactly while the upper bound is 0.
    tbtnAutoZoom->setChecked(upper == 0);
    RefreshView();
}

void TTavroMainForm::ChangeGraphicsRange(QObject* sender) {
    // Zoom in divides the upper bound by ten and zoom out multiplies it; the auto button leaves
    // factor 0, which gives an upper bound of 0 and so auto scaling. Example: 50 mV becomes 5 mV
    // or 500 mV.
    double factor = 0;
    if (sender == tbtnZoomIn)
        factor = 0.1;
    else if (sender == tbtnZoomOut)
        factor = 10;
    else if (sender != tbtnAutoZoom)
        return;
    // While auto scaling is on the current upper bound is 0, so the zoom buttons give 0 again and
    // auto scaling stays.
    const double upper = factor * system_.view().get_range().second;
    // The negated test also refuses an upper bound that is not a number.
    if (upper != 0 && !(upper >= lowest_upper && upper <= highest_upper)) {
        // The button's own toggle is undone; the range stays.
        tbtnAutoZoom->setChecked(system_.view().get_range().second == 0);
        statusBar()->showMessage(QString::fromUtf8(zoom_refused), 5000);
        return;
    }
    apply_range(0, upper);
}

void TTavroMainForm::ZoomByWheel(int notches) {
    if (notches == 0) return;
    const auto [lower, upper] = system_.view().get_range();
    // Each notch forward cuts the span to 0.8 of itself, each notch back widens it by 1.25; the
    // lower bound stays. Example: 0 to 100 with one notch forward gives 80, one notch back 125.
    const double factor = notches > 0 ? std::pow(0.8, notches) : std::pow(1.25, -notches);
    const double next = lower + (upper - lower) * factor;
    // Refused when the new upper bound leaves 0,001 to 20000 or is not above the lower bound.
    if (!(next >= lowest_upper && next <= highest_upper && next > lower)) {
        statusBar()->showMessage(QString::fromUtf8(zoom_refused), 5000);
        return;
    }
    apply_range(lower, next);
}

// The range at the press is kept: every move is measured from the press, not from the previous
// move, so movements do not add up.
void TTavroMainForm::DragStart(QObject* handle, int y) {
    drag_handle_ = handle;
    drag_origin_ = y;
    std::tie(drag_lower_, drag_upper_) = system_.view().get_range();
}

void TTavroMainForm::DragMove(int y) {
    // A negative origin means no drag is in progress; DragEnd sets it.
    if (drag_origin_ < 0 || drag_handle_ == nullptr) return;
    // The pixel distance is scaled to the range: a range of 0 to 100 on a 500 px box moved 50 px
    // gives d = 10. The max keeps the division away from a zero height.
    const double d =
        (y - drag_origin_) * (drag_upper_ - drag_lower_) / std::max(1, PaintBox->height());
    double lower = drag_lower_, upper = drag_upper_;
    if (drag_handle_ == Image1) {
        upper = drag_upper_ + d;
    } else if (drag_handle_ == Image2) {
        lower = drag_lower_ + d;
    } else {
        lower = drag_lower_ + d;
        upper = drag_upper_ + d;
    }
    // The upper bound never drops below 0,001, the lowest one the zoom allows.
    upper = std::max(upper, lowest_upper);
    // The bounds never cross: a range of nothing would draw every point on the bottom edge.
    if (drag_handle_ == Image2)
        lower = std::min(lower, upper - lowest_upper);
    else
        upper = std::max(upper, lower + lowest_upper);
    apply_range(lower, upper);
}

void TTavroMainForm::DragEnd() {
    drag_origin_ = -1;
    drag_handle_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Programmed separation

void TTavroMainForm::btnGHSetupClick() {
    // The four fields go into the configuration; a point count that is not an integer becomes 1.
    config_.gh_koeff = lib::text_to_real(edGHK->text().toStdString());
    int points = 1;
    if (!lib::text_to_int(edGHPts->text().toStdString(), points)) points = 1;
    config_.gh_points = points;
    config_.correct_gas_seconds = static_cast<float>(lib::text_to_real(edDt->text().toStdString()));
    config_.correct_gas_k = static_cast<float>(lib::text_to_real(edDk->text().toStdString()));
    // A coefficient read as 0 becomes 1.
    if (config_.gh_koeff == 0) config_.gh_koeff = 1.0;
    if (config_.correct_gas_k == 0) config_.correct_gas_k = 1;
    // The fields show what was taken.
    edGHK->setText(q(lib::real_to_text(config_.gh_koeff, 2)));
    edGHPts->setText(QString::number(config_.gh_points));
    edDt->setText(q(lib::real_to_text(config_.correct_gas_seconds, 1)));
    edDk->setText(q(lib::real_to_text(config_.correct_gas_k, 1)));
    // The station processes again with the new values, then the chromatogram is redrawn.
    station_.process_again();
    RefreshView();
}

// ---------------------------------------------------------------------------------------------
// Printing and pictures

QString TTavroMainForm::choose_save_file(const QString& title, const QString& filter,
                                         const QString& suggested) {
    // An empty text means the dialog was cancelled; every caller returns on it.
    return QFileDialog::getSaveFileName(this, title, suggested, filter);
}

QString TTavroMainForm::choose_open_file(const QString& title, const QString& filter,
                                         const QString& folder) {
    return QFileDialog::getOpenFileName(this, title, folder, filter);
}

void TTavroMainForm::MenuExportAndi() {
    const std::string folder = station_.options().program_folder;
    // The dialog opens in the program folder's chromatogram folder.
    const QString input = choose_open_file(QStringLiteral("Хроматограмма для выгрузки в ANDI"),
                                           QStringLiteral("Сохранённые хроматограммы (*.rzg)"),
                                           QString::fromStdString(folder + rzg_folder_name));
    if (input.isEmpty()) return;
    QString suggested = input;
    // The suggested output is the input with ".rzg" (any case) replaced by ".cdf": "run.RZG" gives
    // "run.cdf"; a name without it gets ".cdf" appended.
    suggested.replace(
        QRegularExpression(QStringLiteral("\\.rzg$"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral(".cdf"));
    if (!suggested.endsWith(QStringLiteral(".cdf"))) suggested += QStringLiteral(".cdf");
    QString output = choose_save_file(QStringLiteral("Выгрузка в ANDI"),
                                      QStringLiteral("Файлы ANDI/AIA (*.cdf)"), suggested);
    if (output.isEmpty()) return;
    // The chosen name is checked without regard to case: "a.CDF" stays, "a" becomes "a.cdf".
    if (!output.endsWith(QStringLiteral(".cdf"), Qt::CaseInsensitive)) output += ".cdf";
    std::vector<std::string> written;
    const std::string failed =
        app::chromatogram_to_andi(input.toStdString(), output.toStdString(), folder, written);
    // A non-empty text from the export is the error to show; the status bar reports success for 10
    // s.
    if (!failed.empty()) {
        error("  ОШИБКА", failed);
        return;
    }
    statusBar()->showMessage(QStringLiteral("Хроматограмма выгружена: ") + output, 10000);
}

namespace {
constexpr const char* print_caption = "  Печать";
constexpr const char* error_caption = "  ОШИБКА";

// The time stamp goes down to the minute, so two files suggested within the same minute get the
// same name.
QString stamp_name(const QString& prefix, const QString& extension) {
    return prefix + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm")) +
           extension;
}
}  // namespace

void TTavroMainForm::print_view(MyGraphics& view) {
    const ViewDrawSettings s = view_draw_settings(config_);
    QString problem;
    // Both print buttons are disabled while printing; Enable's destructor enables them again on
    // every return, including a cancelled PDF dialog.
    btnPrintGraphics->setEnabled(false);
    MyButton1->setEnabled(false);
    struct Enable {
        TTavroMainForm& f;
        ~Enable() {
            f.btnPrintGraphics->setEnabled(true);
            f.MyButton1->setEnabled(true);
        }
    } enable{*this};
    // With a print queue the page is printed on the default printer at high resolution.
    if (const std::optional<QString> queue = chromatogram_output::default_printer()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(*queue);
        problem = chromatogram_output::print_to_printer(view, s, printer, false);
    } else {
        // No print queue on this computer: the page goes into a PDF file.
        if (last_folder_.isEmpty())
            last_folder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path = choose_save_file(
            QStringLiteral("  Принтер не найден: сохранение в файл PDF"),
            QStringLiteral("Документ PDF (*.pdf)"),
            QDir(last_folder_).filePath(stamp_name(QStringLiteral("хроматограмма_"), ".pdf")));
        if (path.isEmpty()) return;
        // The next PDF or picture dialog opens in the folder just chosen.
        last_folder_ = QFileInfo(path).absolutePath();
        problem = chromatogram_output::print_to_pdf(view, s, path, false);
    }
    // An empty problem text means the output succeeded.
    if (!problem.isEmpty()) error(error_caption, problem.toStdString());
}

void TTavroMainForm::save_view_picture(MyGraphics& view, bool history_scale) {
    // An empty remembered folder starts the dialog in the pictures folder.
    if (last_folder_.isEmpty())
        last_folder_ = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QString path = choose_save_file(
        QStringLiteral("  Сохранение рисунка"), QStringLiteral("Картинка (*.jpeg *.jpg)"),
        QDir(last_folder_).filePath(stamp_name(QStringLiteral("хроматограмма_"), ".jpeg")));
    if (path.isEmpty()) return;
    // A name without an extension gets ".jpeg".
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".jpeg");
    last_folder_ = QFileInfo(path).absolutePath();
    const QString problem =
        chromatogram_output::save_picture(view, view_draw_settings(config_), path, history_scale);
    if (!problem.isEmpty()) error(error_caption, problem.toStdString());
}

void TTavroMainForm::MenuPrint() {
    // Printing of the live chromatogram is refused while a cycle runs.
    if (system_.running()) {
        error(error_caption, "Невозможно выполнить печать. Дождитесь окончания цикла хроматографа");
        return;
    }
    if (!ask(print_caption, "Распечатать хроматограмму ?", false)) return;
    print_view(system_.view());
}

void TTavroMainForm::MenuSavePicture() {
    save_view_picture(system_.view(), false);
}

void TTavroMainForm::MyButton1Click() {
    // The history's selected analysis; null when none is selected, and then only a hint shows in
    // the status bar.
    const MyGraphics* stored = system_.history().selected_view();
    if (stored == nullptr) {
        statusBar()->showMessage(
            QStringLiteral("Выберите анализ в истории: щёлкните по его картинке"), 5000);
        return;
    }
    if (!ask(print_caption, "Распечатать хроматограмму ?", false)) return;
    // The history may change while the question is open (an analysis ends).
    stored = system_.history().selected_view();
    if (stored == nullptr) return;
    // The printed view is a new value built from the stored one, so the stored analysis is left as
    // it is.
    MyGraphics view =
        chromatogram_output::expanded_history_view(*stored, config_.samples_per_second);
    print_view(view);
}

void TTavroMainForm::MyButton2Click() {
    const MyGraphics* stored = system_.history().selected_view();
    if (stored == nullptr) {
        statusBar()->showMessage(
            QStringLiteral("Выберите анализ в истории: щёлкните по его картинке"), 5000);
        return;
    }
    // The copy is taken before the file dialog opens, since the history may change while it is
    // open; true asks for the history's scale.
    MyGraphics view = *stored;
    save_view_picture(view, true);
}

// ---------------------------------------------------------------------------------------------
// The table page

bool TTavroMainForm::confirm_clear_table() {
    TDelTableForm dialog(this);
    dialog.exec();
    return dialog.confirmed();
}

// Maps the dialog's choice to 1 (remove), 2 (set to zero) or 0 (cancel); N9Click passes choice 2
// as the zero flag.
int TTavroMainForm::ask_row_deletion() {
    TDelTableRowsForm dialog(this);
    dialog.exec();
    switch (dialog.choice()) {
        case TDelTableRowsForm::Choice::remove:
            return 1;
        case TDelTableRowsForm::Choice::zero:
            return 2;
        case TDelTableRowsForm::Choice::cancel:
            break;
    }
    return 0;
}

void TTavroMainForm::N8Click() {
    TextGrid& grid = system_.grid();
    // An empty table is reported and the dialog is not shown.
    if (grid.table.count() == 0) {
        inform("  Очистка таблицы", "Таблица пуста: стирать нечего.");
        return;
    }
    if (!confirm_clear_table()) return;
    // Edit mode is switched off first, which also brings back row selection and hides the Enter
    // hint.
    if (grid.edit_mode()) N11Click();
    // false means the table file could not be written; the message says the records were kept.
    const bool ok = grid.clear_table();
    btnUndoTable->hide();
    // The model is refreshed in either case, so the view matches the grid.
    tableModel->refresh();
    if (!ok)
        error(error_caption, "Таблицу не удалось очистить: файл \"" + grid.table.file_name() +
                                 "\" недоступен для записи. Записи сохранены.");
}

void TTavroMainForm::SpeedButton3Click() {
    print_results_table(this, system_.grid(), grTextValues->selectionModel(),
                        system_.settings_file());
}

void TTavroMainForm::N9Click() {
    TextGrid& grid = system_.grid();
    const int records = grid.table.count();
    if (records == 0) {
        inform(" Удаление строк", "Таблица пуста: удалять нечего.");
        return;
    }
    // The selected rows, as record indexes (the model's rows are the records).
    auto [first, last] = selected_row_span(grTextValues->selectionModel());
    // A negative first row means nothing is selected.
    if (first < 0) {
        inform(" Удаление строк", "Выделите строки таблицы, которые нужно удалить.");
        return;
    }
    // The selection is cut to the existing records: rows 5 to 12 with 10 records become 5 to 9.
    last = std::min(last, records - 1);
    if (first > last) return;
    const int choice = ask_row_deletion();
    if (choice == 0) return;
    // Rows are removed or, with choice 2, set to zero, in the grid's own table file.
    const bool ok = grid.remove_rows(grid.table.file_name(), first, last, choice == 2);
    btnUndoTable->hide();
    grTextValues->clearSelection();
    tableModel->refresh();
    if (!ok)
        error(error_caption,
              "Строки не удалены: файл таблицы недоступен для записи. Записи "
              "сохранены без изменений.");
}

void TTavroMainForm::mbExportClick() {
    TableExportRequest request;
    // The selected span goes with the request as it is, also when nothing is selected.
    std::tie(request.first_selected, request.last_selected) =
        selected_row_span(grTextValues->selectionModel());
    request.grid = &system_.grid();
    request.text_folder = system_.text_folder();
    request.choose_file = [this](const QString& title, const QString& filter,
                                 const QString& suggested) {
        return choose_save_file(title, filter, suggested);
    };
    // The office program comes from calc::default_soffice().
    request.options.office.soffice = calc::default_soffice();
    export_results_table(this, *this, request);
}

// ---------------------------------------------------------------------------------------------
// Help

void TTavroMainForm::MenuHelp() {
    // The window is made once. With delete-on-close off, closing only hides it, so the pointer
    // stays valid and the next F1 shows the same window with its page and history.
    if (help_window_ == nullptr) {
        help_window_ = new THelpWindow(help_folders(), this);
        help_window_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    help_window_->show();
    help_window_->raise();
    help_window_->activateWindow();
}

void TTavroMainForm::MenuAbout() {
    TAboutForm about(this);
    about.exec();
}

void TTavroMainForm::drain_calls() {
    try {
        // Runs the calls the worker threads queued since the last wake.
        system_.calls().process_pending();
    } catch (const std::exception& e) {
        // The rest waits in the queue; the window says what went wrong and carries on.
        error("Ошибка", e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// The timer

void TTavroMainForm::MainTimerTimer() {
    // Stopped first, so a long tick never overlaps the next; the next tick comes 40 ms after this
    // one ends.
    MainTimer->stop();
    // Ticks never overlap, and the timer comes back however the tick ends: an unexpected
    // error goes on to the application's handler, which shows it, and the station runs on.
    struct Restart {
        TTavroMainForm& form;
        ~Restart() {
            // The timer is restarted unless the station has finished.
            if (!form.station_.finished()) form.MainTimer->start();
        }
    } restart{*this};
    // The station's tick runs first; the indicators below then show what it produced.
    station_.tick();
    ShowTotalGas();
    ShowAdcValues();
    ShowCycleTime();
    summChart->tick();
    // While idle the state indicator changes only on the cycle signals; while running it blinks on
    // every tick.
    if (system_.running()) ShowCycleState();
}

void TTavroMainForm::UpdateCaption() {
    const Configuration& config = config_;
    // The warm-up command is shown only for the device_tiron type.
    mProgrev->setVisible(config.device_type == device_tiron);
    station::InstanceRole role;
    // The title depends on the device type and the role: with a slave, as a slave, as an inlet.
    role.has_slave = config.slave_window_handle != 0;
    role.is_slave = config.master_window_handle != 0;
    role.inlet = config.inlet_role;
    setWindowTitle(q(station::device_title(config.device_type, role)));
}

void TTavroMainForm::UpdateVisibility() {
    const Configuration& config = config_;
    UpdateCaption();
    // Disabled while every value is saved by the system.
    BitBtn1->setEnabled(!system_.save_all_values);
    // The strip and the chart need total gas in use and their own show setting each.
    Panel1->setVisible(config.summ_use && config.summ_show);
    MyContainer5->setVisible(config.summ_use && config.summ_show_win);
    // Widgets on a tool bar show and hide through their actions.
    indiAdc_action_->setVisible(config.show_adc_values);
    Label4->setVisible(config.show_adc_values);
    Label5->setVisible(config.show_adc_values);
    pnlGHK_action_->setVisible(config.manufacturer_mode);
    // Only a slave, one with a master window, can take its start command from the main
    // chromatograph.
    ToolButton9->setEnabled(config.master_window_handle != 0);
}

void TTavroMainForm::ShowWorkMode() {
    const Configuration& config = config_;
    const TavroSystem& system = system_;
    // The total-gas mode needs total gas in use or a threshold type set.
    ToolButton8->setEnabled(config.summ_use || config.porog_po_summe_type);
    const std::pair<QToolButton*, int> buttons[] = {
        {ToolButton3, TavroSystem::mode_continuous}, {ToolButton4, TavroSystem::mode_timed},
        {ToolButton5, TavroSystem::mode_manual},     {ToolButton6, TavroSystem::mode_depth_mark},
        {ToolButton8, TavroSystem::mode_total_gas},  {ToolButton9, TavroSystem::mode_from_main}};
    // Exactly the button of the current mode is checked; a mode outside the table checks none.
    for (const auto& [button, mode] : buttons) button->setChecked(system.work_mode == mode);
    indiWorkMode->SetText(q(system.mode_text()));
    // The hints show the current timed period and threshold, so they change with the settings.
    set_hint(ToolButton4, QStringLiteral(" Режим работы по времени с интервалом ") +
                              QString::number(system.time_mode_period) + QStringLiteral(" сек"));
    set_hint(ToolButton8,
             QStringLiteral(" Режим запуска при показаниях газосумматора более чем: ") +
                 q(lib::real_to_text(config.porog_po_summe_value, 3)) + QStringLiteral("%"));
}

void TTavroMainForm::ShowCycleState() {
    if (system_.running()) {
        // Called on every tick while running: the colours are set (and the indicator
        // repainted for them) only when they change.
        if (indiCurMode->GradientColor1() != 255) {
            indiCurMode->SetGradientColor1(255);
            indiCurMode->SetGradientColor2(128);
        }
        // Example with the constants above: on counter values 0 to 10 of each period of 40 the
        // text is empty, on 11 to 39 it reads "Р А Б О Т А".
        indiCurMode->SetText(blink_counter_ % blink_period < blink_hidden
                                 ? QString()
                                 : QString::fromUtf8(state_running_text));
        ++blink_counter_;
    } else {
        // When idle the indicator gets its idle colours and text, and the cycle time is cleared.
        indiCurMode->SetGradientColor1(8421504);
        indiCurMode->SetGradientColor2(5131854);
        indiCurMode->SetText(QString::fromUtf8(state_ready_text));
        indiTime->SetText(QString());
    }
}

void TTavroMainForm::ShowCycleTime() {
    if (!system_.running()) {
        indiTime->SetText(QString());
        return;
    }
    std::int32_t seconds = 0;
    {
        // The lock is held only to read the seconds; the text is made after it is released.
        lib::Locker hold(system_.lock());
        seconds = system_.seconds_since_start();
    }
    indiTime->SetText(QString::number(seconds) + QStringLiteral(" с."));
}

void TTavroMainForm::ShowTotalGas() {
    // The separate reader's reading also becomes the link's value for the threshold start.
    if (const std::optional<double> shown = station_.shown_total_gas())
        indiSumm->SetText(q(lib::real_to_text(*shown, config_.gaz_summ_prec)));
}

void TTavroMainForm::ShowAdcValues() {
    const Configuration& config = config_;
    if (!config.show_adc_values) return;
    std::array<std::int32_t, 2> a{};
    std::int32_t n = 0;
    float t = 0;
    {
        Tavro& link = system_.link();
        lib::Locker hold(system_.lock());
        a = link.adc_value;
        n = link.range_code;
        t = link.temperature;
    }
    // The scale the acquisition itself uses for the millivolts of its points.
    const double full_scale = AcquisitionSettings::from(config, false).full_scale();
    const double u = config.adc_input_voltage;
    std::string reading, code;
    // Mode 0: hex codes with millivolts as code × 1000 × input voltage / full scale. Example: code
    // 1000, 2,5 V and full scale 5000 give 500 mV. The second channel shows only when its code is
    // above 0.
    if (config.scr_adc_value_mode == 0) {
        reading =
            hex_text(a[0], 6) + "(" + lib::real_to_text(a[0] * 1000.0 * u / full_scale, 6) + "мВ)";
        if (a[1] > 0)
            reading += " АЦП2=" + hex_text(a[1], 6) + "(" +
                       lib::real_to_text(a[1] * 1000.0 * u / full_scale, 6) + "мВ)";
        code = hex_text(n, 2);
    } else if (config.scr_adc_value_mode == 1) {
        reading = std::to_string(a[0]);
        if (a[1] > 0) reading += ", " + std::to_string(a[1]);
        code = std::to_string(n);
    }
    std::string text;
    // The device_velor type shows input voltage, full scale, temperature, the range code as valves
    // and the samples per second; other types show the reading, the range code and the system's
    // state number.
    if (config.device_type == device_velor)
        text = "АЦП1=" + reading + " adc_i" + lib::real_to_text(u, 6) +
               "max_adc=" + lib::real_to_text(full_scale, 6) + " ТЕМП=" + lib::real_to_text(t, 2) +
               " КЛАПАНЫ=" + code + " PPS=" + lib::real_to_text(config.samples_per_second, 2);
    else
        text = "АЦП=" + reading + " ДИАП=" + std::to_string(n) + "[" +
               std::to_string(system_.state()) + "]";
    indiAdc->SetText(q(text));
}

void TTavroMainForm::RefreshView() {
    // The station keeps the view's points and marks up to date; the window gives it the
    // screen's colours and repaints.
    MyGraphics& view = system_.view();
    // The background comes from the configuration each time, and the text colour is chosen to
    // contrast with it.
    view.background_colour = config_.background_color;
    view.text_colour = contrast_colour(config_.background_color);
    QPalette cursor = GroupBox1->palette();
    cursor.setColor(QPalette::Window, to_qcolor(config_.background_color));
    // The cursor box shares the chromatogram's background.
    GroupBox1->setPalette(cursor);
    // Tells the paint box that the view changed, so it repaints.
    PaintBox->view_changed();
}

void TTavroMainForm::ApplyTableFont() {
    const Configuration& config = config_;
    QFont f(installed_font_family(config.font_name));
    // A size of 0 or below is raised to 1 point.
    f.setPointSize(std::max(1, config.table_font_size));
    grTextValues->setFont(f);
    const QFontMetrics fm(f);
    // The status bar gets a fixed height of its own font's height plus 6 px.
    statusBar()->setFixedHeight(QFontMetrics(statusBar()->font()).height() + 6);
    // Every row gets the same height, made from the table font by the grid, which the fixed row
    // mode needs.
    grTextValues->verticalHeader()->setDefaultSectionSize(TextGrid::row_height(fm.height()));
    const std::vector<int> widths = system_.grid().column_widths(
        [&fm](const std::string& s) { return fm.horizontalAdvance(q(s)); });
    for (std::size_t c = 0; c < widths.size(); ++c)
        grTextValues->setColumnWidth(static_cast<int>(c), widths[c] + 8);
}

// ---------------------------------------------------------------------------------------------
// Instance messages, close, window events

bool TTavroMainForm::confirm_close() {
    // The station decides whether the program may close; the timer stops only when it agrees, so a
    // refused close keeps the ticks going.
    if (!station_.request_close()) return false;
    MainTimer->stop();
    return true;
}

void TTavroMainForm::stop_requested() {
    // close() still goes through closeEvent, so request_close is asked again before the window
    // closes.
    station_.stop_requested();
    MainTimer->stop();
    close();
}

void TTavroMainForm::closeEvent(QCloseEvent* e) {
    if (confirm_close())
        e->accept();
    else
        e->ignore();
}

bool TTavroMainForm::event(QEvent* e) {
    // The slave announces itself whenever its window is activated.
    if (e->type() == QEvent::WindowActivate) station_.announce_to_master();
    // Each activation also refreshes the visibility, so settings changed in the meantime show up.
    if (e->type() == QEvent::WindowActivate) UpdateVisibility();
    return QMainWindow::event(e);
}

bool TTavroMainForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched != nullptr && (watched == Image1 || watched == Image2 || watched == Image3)) {
        // Only the mouse events below are QMouseEvents: the cast is taken in their cases.
        const auto mouse = [e] { return static_cast<QMouseEvent*>(e); };
        switch (e->type()) {
            case QEvent::MouseButtonPress:
                if (mouse()->button() == Qt::LeftButton)
                    DragStart(watched, mouse()->globalPosition().toPoint().y());
                // The events are taken here, so the label does not handle them as well.
                return true;
            case QEvent::MouseMove:
                DragMove(mouse()->globalPosition().toPoint().y());
                return true;
            case QEvent::MouseButtonRelease:
                DragEnd();
                return true;
            default:
                break;
        }
    }
    if (ScrollBox1 != nullptr && watched == ScrollBox1->viewport() && e->type() == QEvent::Resize &&
        pboxHistory) {
        // The box's width follows the scroll box; eight rows of pictures a little wider than
        // high each.
        const int w = ScrollBox1->viewport()->width();
        // Example: a viewport 600 px wide gives a box 600 wide and at least 1200 high; the scroll
        // box scrolls the rest.
        pboxHistory->resize(w, std::max(ScrollBox1->viewport()->height(), w * 2));
    }
    return QMainWindow::eventFilter(watched, e);
}

void TTavroMainForm::changeEvent(QEvent* e) {
    // minimised_ follows the window's minimised state on every state change.
    if (e->type() == QEvent::WindowStateChange) minimised_ = isMinimized();
    QMainWindow::changeEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Calibration and retention windows

void TTavroMainForm::N13Click() {
    // The editor's scale spans the chromatogram's plotting area on the screen.
    const PlotRect& plot = system_.view().plot_rect();
    // The plot's corners are mapped from the paint box to the screen, so the editor can line up
    // with the chromatogram.
    const QRect target(PaintBox->mapToGlobal(QPoint(plot.left, plot.top)),
                       PaintBox->mapToGlobal(QPoint(plot.right, plot.bottom)));
    // Made once; each call gives it the current target, since the window may have moved or
    // resized.
    if (gazTimeForm_ == nullptr) gazTimeForm_ = new TGazTimeForm(system_, config_, target, this);
    gazTimeForm_->set_target(target);
    gazTimeForm_->show();
    gazTimeForm_->raise();
}

void TTavroMainForm::MenuEtalonClick() {
    if (etalonForm_ == nullptr) {
        // Made once with its callbacks. The viewer gets a copy of the lines, and only an accepted
        // viewer writes its edited lines back.
        etalonForm_ = new TEtalonForm(station_, this);
        etalonForm_->enter_layout = [this] { EnterCalibrationLayout(); };
        etalonForm_->leave_layout = [this] { LeaveCalibrationLayout(); };
        etalonForm_->run_viewer = [this](lib::heavy_vector<GazEtalLine>& lines) {
            TEtalVisForm viewer(system_.gases(), lines, etalonForm_->procedure().deg_koeff(),
                                system_.settings_file(), etalonForm_);
            if (viewer.exec() != QDialog::Accepted) return false;
            lines = viewer.lines();
            return true;
        };
    }
    // Each call reloads the working copy from the calibration store, so an unsaved program is not
    // kept between openings.
    etalonForm_->open_from_store(system_.settings_file());
}

void TTavroMainForm::EnterCalibrationLayout() {
    // The bounds are kept so LeaveCalibrationLayout can restore them.
    calibration_bounds_ = geometry();
    const QRect area = screen() != nullptr ? screen()->availableGeometry()
                                           : QGuiApplication::primaryScreen()->availableGeometry();
    const int w = area.width(), h = area.height();
    const bool slave = config_.master_window_handle != 0;
    const bool has_slave = config_.slave_window_handle != 0;
    // The window takes the lower two thirds of the work area, half its width when paired: the
    // right half for a slave, the left half for a master. Example: 1920 by 1080 unpaired gives (0,
    // 360, 1920, 720), as a slave (960, 360, 960, 720).
    setGeometry(area.left() + (slave ? w / 2 : 0), area.top() + h / 3,
                slave || has_slave ? w / 2 : w, 2 * h / 3);
    PageControl->setCurrentWidget(TabSheet1);
    // The three top menus and the command bar are disabled during the run, so the operator works
    // only through the calibration window.
    for (const char* name : {"N22", "N31", "N36"})
        if (QMenu* m = menuBar()->findChild<QMenu*>(name)) m->setEnabled(false);
    ToolBar1->setEnabled(false);
}

void TTavroMainForm::LeaveCalibrationLayout() {
    // A zero width means the layout was never entered or is already left, so a second call does
    // nothing.
    if (calibration_bounds_.width() == 0) return;
    setGeometry(calibration_bounds_);
    // Cleared, so the next call finds no layout to leave.
    calibration_bounds_ = QRect();
    for (const char* name : {"N22", "N31", "N36"})
        if (QMenu* m = menuBar()->findChild<QMenu*>(name)) m->setEnabled(true);
    ToolBar1->setEnabled(true);
}

/*
 * The calibration window. It holds a table of calibration lines, edited through TEditEtalForm, and
 * a result table with a concentration and a coefficient per gas, plus the degassing coefficient.
 * The window owns a CalibrationCycles and an EtalonProcedure built on the station's system. The
 * procedure holds the lines and runs them, reporting through its run_ended and repeat_started
 * signals. During a run the window shrinks to a strip with only the cancel button, a 100 ms timer
 * polls the procedure, and the editing and closing handlers return at once. Message boxes, file
 * choice and dialogs go through public function members that can be replaced. OK and Save commit
 * the lines to the station's store, and every way of closing calls the procedure's close().
 */
#include "app/ui/etalon_form.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/station.h"
#include "app/ui/etalon_dialogs.h"
#include "lib/numstr.h"
#include "settings/configuration.h"
#include "system/calibration_cycles.h"
#include "system/tavro_system.h"

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QPushButton* button(const char* name, const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

TEtalonForm::TEtalonForm(app::Station& station, QWidget* parent)
    : QDialog(parent), station_(station) {
    setObjectName("EtalonForm");
    setWindowTitle(QString::fromUtf8(caption));
    // Non-modal and kept above other windows, with a maximize button.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMaximizeButtonHint);
    setModal(false);
    resize(900, 560);
    // The cycles object must exist before the procedure, which is given a reference to it.
    cycles_ = std::make_unique<CalibrationCycles>(station_.system());
    procedure_ = std::make_unique<calib::EtalonProcedure>(*cycles_, station_.system().clock());

    auto* v = new QVBoxLayout(this);
    lbCaption = new QLabel(QString::fromUtf8(program_caption), this);
    lbCaption->setObjectName("lbCaption");
    QFont big = lbCaption->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 2);
    lbCaption->setFont(big);
    v->addWidget(lbCaption);

    upper = new QWidget(this);
    auto* up = new QHBoxLayout(upper);
    up->setContentsMargins(0, 0, 0, 0);
    Grid1 = new QTableWidget(upper);
    Grid1->setObjectName("Grid1");
    Grid1->setAccessibleName(QStringLiteral("Программа калибровки"));
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->verticalHeader()->hide();
    // A right click opens popup_ at the clicked point.
    Grid1->setContextMenuPolicy(Qt::CustomContextMenu);
    up->addWidget(Grid1, 1);
    auto* commands = new QVBoxLayout;
    btnAdd = button("btnAdd", "Добавить...", upper);
    btnEdit = button("btnEdit", "Редактировать...", upper);
    btnDelete = button("btnDelete", "Удалить", upper);
    btnRun = button("btnRun", "Запуск концентрации", upper);
    for (QPushButton* b : {btnAdd, btnEdit, btnDelete, btnRun}) commands->addWidget(b);
    commands->addStretch(1);
    up->addLayout(commands);
    v->addWidget(upper, 1);

    btnCancelRun = button("btnCancelRun", "Отмена", this);
    btnCancelRun->setStyleSheet(
        "QPushButton { color: red; background: yellow; font-weight: bold; }");
    btnCancelRun->setMinimumHeight(40);
    // Shown only in the run strip.
    btnCancelRun->hide();
    v->addWidget(btnCancelRun);

    lower = new QWidget(this);
    auto* low = new QVBoxLayout(lower);
    low->setContentsMargins(0, 0, 0, 0);
    auto* result = new QLabel(QStringLiteral("Результат калибровки"), lower);
    result->setFont(big);
    low->addWidget(result);
    Grid2 = new QTableWidget(lower);
    Grid2->setObjectName("Grid2");
    Grid2->setAccessibleName(QStringLiteral("Результат калибровки"));
    low->addWidget(Grid2, 1);
    auto* deg = new QHBoxLayout;
    auto* deg_label = new QLabel(QStringLiteral("Коэффициент дегазации:"), lower);
    deg->addWidget(deg_label);
    Edit1 = new QLineEdit(lower);
    Edit1->setObjectName("Edit1");
    Edit1->setAccessibleName(QStringLiteral("Коэффициент дегазации"));
    Edit1->setMaximumWidth(120);
    deg_label->setBuddy(Edit1);
    deg->addWidget(Edit1);
    deg->addStretch(1);
    btnView = button("btnView", "Просмотр...", lower);
    btnSave = button("btnSave", "Сохранить...", lower);
    btnLoad = button("btnLoad", "Загрузить...", lower);
    for (QPushButton* b : {btnView, btnSave, btnLoad}) deg->addWidget(b);
    low->addLayout(deg);
    v->addWidget(lower, 1);

    bottom = new QWidget(this);
    auto* ok_row = new QHBoxLayout(bottom);
    ok_row->setContentsMargins(0, 0, 0, 0);
    ok_row->addStretch(1);
    btnOk = button("btnOk", "OK", bottom);
    btnCancel = button("btnCancel", "Отмена", bottom);
    ok_row->addWidget(btnOk);
    ok_row->addWidget(btnCancel);
    v->addWidget(bottom);

    popup_ = new QMenu(this);
    popup_->addAction(QStringLiteral("Добавить..."), this, &TEtalonForm::AddClick);
    popup_->addAction(QStringLiteral("Редактировать..."), this, &TEtalonForm::EditClick);
    popup_->addAction(QStringLiteral("Удалить"), this, &TEtalonForm::DeleteClick);
    connect(Grid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popup_->popup(Grid1->viewport()->mapToGlobal(p)); });
    // A click selects the line and puts its name on the run button.
    connect(Grid1, &QTableWidget::cellClicked, this, [this](int row, int) { select_line(row); });
    connect(Grid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        select_line(row);
        EditClick();
    });
    connect(btnAdd, &QPushButton::clicked, this, &TEtalonForm::AddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TEtalonForm::EditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TEtalonForm::DeleteClick);
    connect(btnRun, &QPushButton::clicked, this, &TEtalonForm::RunClick);
    connect(btnCancelRun, &QPushButton::clicked, this, &TEtalonForm::CancelRunClick);
    connect(btnView, &QPushButton::clicked, this, &TEtalonForm::ViewClick);
    connect(btnSave, &QPushButton::clicked, this, &TEtalonForm::SaveClick);
    connect(btnLoad, &QPushButton::clicked, this, &TEtalonForm::LoadClick);
    // The window closes only when OkClick returns true.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (OkClick()) finish_closing();
    });
    connect(btnCancel, &QPushButton::clicked, this, &TEtalonForm::CancelClick);
    // textEdited fires only for the user's typing, not for setText in open_from_store. The result
    // table is refilled only when set_deg_koeff reports a change.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A value that is no number, or 0, changes nothing.
        const auto d = calib::parse_number(text.toStdString());
        if (d && *d != 0 && procedure_->set_deg_koeff(*d)) fill_grid2();
    });

    // The run is driven by the controller's events; this only notices what has no event.
    poll_timer_ = new QTimer(this);
    // Polling runs only while the strip is shown.
    poll_timer_->setInterval(100);
    connect(poll_timer_, &QTimer::timeout, this, [this] { procedure_->poll(); });
    // The connections are kept so the destructor can cut them.
    ended_ = procedure_->run_ended.connect(
        [this](calib::EtalonProcedure::Outcome o, const std::string& m) { run_ended(o, m); });
    repeat_ = procedure_->repeat_started.connect(
        [this] { lbCaption->setText(q(procedure_->run_caption())); });

    ask = [this](const QString& cap, const QString& text) {
        return QMessageBox::question(this, cap, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    show_error = [this](const QString& text) {
        QMessageBox::critical(this, QString::fromUtf8(caption), text);
    };
    // Reached only from RunClick after a line was found selected, so the index is valid.
    confirm_start = [this] {
        TEtalStartForm f(this);
        f.set_line_name(procedure_->lines()[static_cast<std::size_t>(selected_line())].name);
        return f.exec() == QDialog::Accepted;
    };
    // Either kind of dialog gives an empty string on cancel; saved names get the .cal suffix when
    // none is typed.
    choose_file = [this](bool for_saving) {
        const QString folder = q(station_.system().folder());
        const QString filter = QStringLiteral("Файлы калибровок (*.cal)");
        if (!for_saving) return QFileDialog::getOpenFileName(this, QString(), folder, filter);
        QFileDialog d(this, QString(), folder, filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix("cal");
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()
                   ? d.selectedFiles().front()
                   : QString();
    };
    // A modal run of the line dialog.
    run_line_dialog = [](TEditEtalForm& f) { return f.exec() == QDialog::Accepted; };
}

// Cut first so that no signal reaches this window while it is being destroyed.
TEtalonForm::~TEtalonForm() {
    ended_.disconnect();
    repeat_.disconnect();
}

bool TEtalonForm::running() const {
    return procedure_->run_going();
}

int TEtalonForm::selected_line() const {
    const int row = Grid1->currentRow();
    // -1 when nothing is selected or the row lies beyond the lines.
    return row >= 0 && row < procedure_->lines().count() ? row : -1;
}

void TEtalonForm::open_from_store(const std::string& settings_file) {
    // During a run the window is only brought forward; reloading would replace the lines of the
    // running procedure.
    if (running()) {
        show();
        raise();
        return;
    }
    settings_file_ = settings_file;
    // The lines are reloaded from the station's store, so unsaved edits are dropped.
    procedure_->open(station_.system().etalons());
    Edit1->setText(q(lib::real_to_text(procedure_->deg_koeff(), 3)));
    lbCaption->setText(QString::fromUtf8(program_caption));
    fill_grid1();
    fill_grid2();
    show();
    raise();
    activateWindow();
}

void TEtalonForm::fill_grid1() {
    TavroSystem& sys = station_.system();
    const auto& lines = procedure_->lines();
    const int gases = sys.gases().count();
    // The selection is read before clear() and put back if that row still exists.
    const int current = Grid1->currentRow();
    Grid1->clear();
    Grid1->setRowCount(lines.count());
    // Three fixed columns, then one per gas.
    Grid1->setColumnCount(3 + gases);
    QStringList heads{QStringLiteral("№ "), QStringLiteral(" Разбавление "),
                      QStringLiteral(" Кол-во повт. ")};
    for (int g = 0; g < gases; ++g) heads << " " + q(sys.gases().gas(g).name);
    Grid1->setHorizontalHeaderLabels(heads);
    for (int k = 0; k < lines.count(); ++k) {
        const GazEtalLine& l = lines[static_cast<std::size_t>(k)];
        Grid1->setItem(k, 0, new QTableWidgetItem(QString::number(k + 1)));
        Grid1->setItem(k, 1, new QTableWidgetItem(q(l.name)));
        Grid1->setItem(k, 2, new QTableWidgetItem(QString::number(l.repeats)));
        // A line with fewer points than gases leaves the cells of the missing gases empty.
        for (int g = 0; g < gases && g < static_cast<int>(l.points.size()); ++g)
            Grid1->setItem(k, 3 + g, new QTableWidgetItem(q(procedure_->concentration_text(k, g))));
    }
    Grid1->resizeColumnsToContents();
    if (current >= 0 && current < lines.count()) Grid1->selectRow(current);
}

void TEtalonForm::fill_grid2() {
    TavroSystem& sys = station_.system();
    const auto& lines = procedure_->lines();
    const int gases = sys.gases().count();
    // The setting only changes the coefficient headers, between "напр." and "коэфф.".
    const bool pick = sys.config().calc_result_from_pick;
    Grid2->clear();
    Grid2->setRowCount(lines.count());
    // Two columns per gas: the concentration at 2g and the coefficient at 2g+1. With 3 gases there
    // are 6 columns, and gas 1 uses columns 2 and 3.
    Grid2->setColumnCount(2 * gases);
    QStringList heads, rows;
    for (int g = 0; g < gases; ++g) {
        const QString s = q(sys.gases().gas(g).short_name);
        heads << "конц. " + s << (pick ? "напр. " : "коэфф. ") + s;
    }
    Grid2->setHorizontalHeaderLabels(heads);
    for (int k = 0; k < lines.count(); ++k) {
        rows << " " + QString::number(k + 1);
        for (int g = 0; g < gases; ++g) {
            Grid2->setItem(k, 2 * g, new QTableWidgetItem(q(procedure_->concentration_text(k, g))));
            Grid2->setItem(k, 2 * g + 1,
                           new QTableWidgetItem(q(procedure_->coefficient_text(k, g))));
        }
    }
    Grid2->setVerticalHeaderLabels(rows);
    Grid2->resizeColumnsToContents();
}

void TEtalonForm::select_line(int k) {
    // Rows outside the lines are ignored.
    if (k < 0 || k >= procedure_->lines().count()) return;
    Grid1->selectRow(k);
    btnRun->setText(QStringLiteral("Запуск с конц-ей '") +
                    q(procedure_->lines()[static_cast<std::size_t>(k)].name) + "'");
}

void TEtalonForm::AddClick() {
    if (running()) return;
    std::vector<std::string> names;
    for (const Gaz& g : station_.system().gases().gases) names.push_back(g.name);
    TEditEtalForm f(names, settings_file_, this);
    // The procedure supplies the new line's starting values.
    f.edit(procedure_->new_line(), true);
    if (!run_line_dialog(f)) return;
    // Appended at the end, and only when the dialog was accepted.
    procedure_->lines().emplace_back(f.line());
    fill_grid1();
    fill_grid2();
}

void TEtalonForm::EditClick() {
    const int k = selected_line();
    if (running() || k < 0) return;
    std::vector<std::string> names;
    for (const Gaz& g : station_.system().gases().gases) names.push_back(g.name);
    TEditEtalForm f(names, settings_file_, this);
    f.edit(procedure_->lines()[static_cast<std::size_t>(k)], false);
    if (!run_line_dialog(f)) return;
    procedure_->lines()[static_cast<std::size_t>(k)] = f.line();
    fill_grid1();
    fill_grid2();
}

void TEtalonForm::DeleteClick() {
    const int k = selected_line();
    if (running() || k < 0) return;
    // After erasing, fill_grid1 keeps the same row index if it still exists, which selects the
    // next line or none.
    procedure_->lines().erase(static_cast<std::size_t>(k));
    fill_grid1();
    fill_grid2();
}

void TEtalonForm::RunClick() {
    const int k = selected_line();
    if (running() || k < 0) return;
    // A line with no repeats cannot be run.
    if (procedure_->lines()[static_cast<std::size_t>(k)].repeats <= 0) return;
    // The caption is cleared while the prompt is shown and put back when the run does not start.
    lbCaption->clear();
    if (!confirm_start()) {
        lbCaption->setText(QString::fromUtf8(program_caption));
        return;
    }
    // An empty text means the run started; otherwise it gives the reason for refusal.
    const std::string refused = procedure_->start_run(k);
    if (!refused.empty()) {
        lbCaption->setText(QString::fromUtf8(program_caption));
        show_error(q(refused));
        return;
    }
    // The first start may already have failed at once.
    if (running()) enter_strip();
}

void TEtalonForm::CancelRunClick() {
    // The end of the run comes back through run_ended.
    procedure_->cancel();
}

void TEtalonForm::run_ended(calib::EtalonProcedure::Outcome outcome, const std::string& message) {
    // The strip is left before the results are refilled; only a failed outcome shows a message.
    leave_strip();
    fill_grid2();
    if (outcome == calib::EtalonProcedure::Outcome::failed) show_error(q(message));
}

void TEtalonForm::enter_strip() {
    // The saved bounds also mark that the strip was entered; leave_strip checks their width.
    normal_bounds_ = geometry();
    const Configuration& c = station_.config();
    // Falls back to the primary screen when the window has none yet.
    const QRect area = screen() != nullptr ? screen()->availableGeometry()
                                           : QGuiApplication::primaryScreen()->availableGeometry();
    const int w = area.width(), h = area.height();
    // A nonzero master handle puts this window in the right half, and a nonzero slave handle keeps
    // it in the left half; otherwise it takes the full width. On a 1920 × 1080 area with a master,
    // the strip is x 960, width 960, height 360.
    const bool slave = c.master_window_handle != 0;
    const bool has_slave = c.slave_window_handle != 0;
    upper->hide();
    lower->hide();
    bottom->hide();
    btnCancelRun->show();
    setGeometry(area.left() + (slave ? w / 2 : 0), area.top(), slave || has_slave ? w / 2 : w,
                h / 3);
    poll_timer_->start();
    // Both layout hooks are optional.
    if (enter_layout) enter_layout();
}

void TEtalonForm::leave_strip() {
    poll_timer_->stop();
    lbCaption->setText(QString::fromUtf8(program_caption));
    // A run whose first start failed at once never entered the strip.
    if (normal_bounds_.width() == 0) return;
    btnCancelRun->hide();
    upper->show();
    lower->show();
    bottom->show();
    setGeometry(normal_bounds_);
    // Reset, so leaving again does nothing.
    normal_bounds_ = QRect();
    if (leave_layout) leave_layout();
}

bool TEtalonForm::check_deg_koeff() {
    const auto d = calib::parse_number(Edit1->text().toStdString());
    // Zero and negative values are refused here, while typing only ignores a zero or a non-number.
    if (!d || *d <= 0) {
        show_error(QStringLiteral("Коэффициент дегазации \"%1\" введён неверно: нужно "
                                  "положительное число.")
                       .arg(Edit1->text()));
        return false;
    }
    procedure_->set_deg_koeff(*d);
    return true;
}

std::string TEtalonForm::read_back() {
    std::vector<std::vector<calib::EtalonProcedure::Cell>> grid;
    // The gas count comes from the table itself, at two columns per gas.
    const int gases = Grid2->columnCount() / 2;
    for (int k = 0; k < Grid2->rowCount(); ++k) {
        auto& row = grid.emplace_back();
        for (int g = 0; g < gases; ++g) {
            auto text = [&](int col) {
                const QTableWidgetItem* item = Grid2->item(k, col);
                // A cell without an item reads as empty text.
                return item != nullptr ? item->text().toStdString() : std::string();
            };
            row.push_back({text(2 * g), text(2 * g + 1)});
        }
    }
    // The procedure parses the cells and returns an error text, or empty when every cell is good.
    return procedure_->read_back(grid);
}

void TEtalonForm::ViewClick() {
    if (running()) return;
    const std::string bad = read_back();
    if (!bad.empty()) {
        show_error(q(bad));
        return;
    }
    if (!run_viewer) return;
    // The viewer works on a copy, which replaces the lines only when it returns true.
    lib::heavy_vector<GazEtalLine> copy = procedure_->lines();
    if (run_viewer(copy)) {
        procedure_->lines() = copy;
        fill_grid2();
    }
}

void TEtalonForm::SaveClick() {
    if (running() || !check_deg_koeff()) return;
    const QString file = choose_file(true);
    if (file.isEmpty()) return;
    EtalonStorage& store = station_.system().etalons();
    // The commit, the configuration save and the journal entry come before the file is written, so
    // they stand even when writing fails.
    procedure_->commit(store);
    station_.config().save();
    station_.journal().add_journal_entry(journal_text_calibration_saved);
    if (!store.save(file.toStdString()))
        show_error(QStringLiteral("Не удалось записать файл калибровки \"%1\".").arg(file));
}

void TEtalonForm::LoadClick() {
    if (running()) return;
    const QString file = choose_file(false);
    if (file.isEmpty()) return;
    TavroSystem& sys = station_.system();
    const std::string bad =
        calib::load_calibration_file(sys.etalons(), file.toStdString(), sys.gases().count());
    if (!bad.empty()) {
        show_error(q(bad));
        return;
    }
    station_.journal().add_journal_entry(journal_text_calibration_loaded);
    // Hidden and reopened so the window reloads its lines and tables from the store.
    hide();
    open_from_store(settings_file_);
}

bool TEtalonForm::OkClick() {
    if (running()) return false;
    if (!check_deg_koeff()) return false;
    const std::string bad = read_back();
    if (!bad.empty()) {
        show_error(q(bad));
        return false;
    }
    // Answering No still closes the window, without committing.
    if (ask(QString::fromUtf8(caption), QString::fromUtf8(commit_question))) {
        procedure_->commit(station_.system().etalons());
        station_.config().save();
        station_.journal().add_journal_entry(journal_text_calibrated);
    }
    return true;
}

void TEtalonForm::CancelClick() {
    if (running()) return;
    finish_closing();
}

void TEtalonForm::finish_closing() {
    // The device is no longer told that a calibration runs.
    procedure_->close();
    hide();
}

// Esc calls reject(); it is ignored during a run and otherwise closes the window as "Отмена" does.
void TEtalonForm::reject() {
    if (running()) return;
    finish_closing();
}

void TEtalonForm::closeEvent(QCloseEvent* e) {
    if (running()) {
        // A close from the frame during a run is refused.
        e->ignore();
        return;
    }
    // Closing by the frame discards, as "Отмена" does.
    procedure_->close();
    e->accept();
}

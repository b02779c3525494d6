#pragma once
// The operator's main window: the command bar with the work modes and the indicators, the
// chromatogram, journal, table and history pages, and the 40 ms timer that drives the cycle
// controller on the main thread. It holds no data of its own that the core holds: it reads the
// controller, calls its operations and follows its signals.

#include <QMainWindow>
#include <QString>
#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/operator_interface.h"
#include "platform/instance_socket.h"

class Configuration;
class MyGraphics;
class History;
class Journal;
class JournalPage;
class TavroSystem;
class TEtalonForm;
class TGazTimeForm;
class TextGrid;
class ResultsTableModel;
class SummChart;
class ChromatogramPaintBox;
class HistoryPaintBox;
class TTextIndicator;
class TMyContainer;
class TMyButton;
class TMyGroupBox;
class THelpWindow;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSocketNotifier;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;

namespace app {
class Station;
}  // namespace app
struct MainFormWake;

class TTavroMainForm : public QMainWindow, public app::OperatorInterface {
    Q_OBJECT

public:
    // The station has started; the window shows it and passes the operator's commands on.
    explicit TTavroMainForm(app::Station& station, QWidget* parent = nullptr);
    ~TTavroMainForm() override;

    // --- the operator interface: message boxes over this window ---
    void inform(const std::string& caption, const std::string& text) override;
    void error(const std::string& caption, const std::string& text) override;
    void cycle_error(const std::string& text) override;
    bool ask(const std::string& caption, const std::string& text, bool unattended_answer) override;
    void refresh() override { RefreshView(); }
    void visibility_changed() override { UpdateVisibility(); }
    void mode_changed() override { ShowWorkMode(); }
    void bring_to_front() override;

    // --- commands ---
    void MenuStart();
    void MenuSelectWorkMode(int mode);
    void mProgrevClick();
    void ButtonSaveValues();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void N11Click();
    // Zoom buttons: in (x0.1), out (x10), automatic; any other sender does nothing.
    void ChangeGraphicsRange(QObject* sender);
    // The wheel over the chromatogram: each notch away from the operator narrows the range by
    // a fifth, each notch back widens it by a quarter.
    void ZoomByWheel(int notches);
    // The drag handles Image1 (upper bound), Image3 (both), Image2 (lower bound); a drag on the
    // chromatogram itself moves it like Image3.
    void DragStart(QObject* handle, int y);
    void DragMove(int y);
    void DragEnd();
    void btnGHSetupClick();
    void MenuPrint();
    void MenuSavePicture();
    // A saved chromatogram (".rzg") as an ANDI/AIA file for chromatography data systems.
    void MenuExportAndi();
    void MyButton1Click();
    void MyButton2Click();
    void N8Click();
    void N9Click();
    // "Экспорт в Excel": the table (or the selected rows) into an .xls or a .csv file.
    void mbExportClick();
    void MenuHelp();
    void MenuAbout();
    THelpWindow* help_window() const { return help_window_; }

    // --- the timer's work and the indicators ---
    void MainTimerTimer();
    void UpdateCaption();
    void UpdateVisibility();
    void ShowWorkMode();
    void ShowCycleState();
    void ShowCycleTime();
    void ShowTotalGas();
    void ShowAdcValues();
    void RefreshView();
    void ApplyTableFont();

    // The close rules: false while a cycle runs (with the refusal), or when the operator says
    // No; a confirmed close has then run its exit steps.
    bool confirm_close();
    // SIGINT or SIGTERM: the orderly exit without asking (a running analysis is abandoned).
    void stop_requested();

    // --- the operator's answers, as dialogs (tests answer them themselves) ---
    // A file name to write, or an empty text when the operator cancelled.
    virtual QString choose_save_file(const QString& title, const QString& filter,
                                     const QString& suggested);
    // A file name to read, or an empty text when the operator cancelled.
    virtual QString choose_open_file(const QString& title, const QString& filter,
                                     const QString& folder);
    // The two-step confirmation of clearing the table.
    virtual bool confirm_clear_table();
    // Deleting rows: 0 cancel, 1 remove the rows, 2 fill them with zeros.
    virtual int ask_row_deletion();

    // --- calibration and retention windows ---
    void N13Click();
    void MenuEtalonClick();
    // During a calibration run this window takes the lower two thirds of the screen, the
    // calibration window the strip above; menus and command bar rest meanwhile.
    void EnterCalibrationLayout();
    void LeaveCalibrationLayout();
    TEtalonForm* etalon_form() const { return etalonForm_; }
    TGazTimeForm* gaz_time_form() const { return gazTimeForm_; }

    int blink_counter() const { return blink_counter_; }
    app::Station& station() { return station_; }

    // --- controls, under the names the operator's manual uses ---
    QToolBar* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* ToolButton3;
    QToolButton* ToolButton4;
    QToolButton* ToolButton5;
    QToolButton* ToolButton6;
    QToolButton* ToolButton8;
    QToolButton* ToolButton9;
    QPushButton* BitBtn1;
    TTextIndicator* indiWorkMode;
    TTextIndicator* indiCurMode;
    TTextIndicator* indiTime;
    QWidget* pnlGHK;
    QLineEdit* edGHPts;
    QLineEdit* edGHK;
    QLineEdit* edDt;
    QLineEdit* edDk;
    QPushButton* btnGHSetup;
    QWidget* Panel1;
    TTextIndicator* indiSumm;
    QLabel* Label4;
    QLabel* Label5;
    QTabWidget* PageControl;
    QWidget* TabSheet1;
    QWidget* TabSheet3;
    QWidget* TabSheet4;
    QWidget* TabSheet5;
    QToolButton* tbtnZoomIn;
    QToolButton* tbtnZoomOut;
    QToolButton* tbtnAutoZoom;
    QToolButton* btnPrintGraphics;
    TTextIndicator* indiAdc;
    QWidget* DrawPanel;
    ChromatogramPaintBox* PaintBox;
    QWidget* Panel3;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QToolButton* btnSavePicture;
    QLabel* BuildStamp;
    QSplitter* Splitter1;
    TMyContainer* MyContainer5;
    TMyGroupBox* GroupBox1;
    SummChart* summChart;  // ComboBox1, pbSummChart, sbarVert
    JournalPage* journalPage;
    QTableView* grTextValues;
    ResultsTableModel* tableModel = nullptr;
    QPushButton* btnPrintTable;
    QPushButton* btnRedactTable;
    QPushButton* btnUndoTable;
    QToolButton* SpeedButton1;
    QPushButton* mbExport;
    QProgressBar* pbOO;
    QLabel* Label3;
    QMenu* popmTable;
    QAction* N8;
    QAction* N9;
    QAction* N11;
    QScrollArea* ScrollBox1 = nullptr;
    HistoryPaintBox* pboxHistory = nullptr;
    TMyButton* MyButton1;
    TMyButton* MyButton2;
    QTimer* MainTimer;
    QAction* MenuStartItem;
    QAction* mProgrev;
    QAction* MenuExitItem;
    QAction* MenuHelpItem;
    QAction* MenuAboutItem;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void build_tool_bar();
    void build_total_gas_strip(QWidget* host);
    void build_pages();
    void build_chromatogram_page();
    void build_table_page();
    void build_history_page();
    void build_menus();
    void show_station();
    void restore_placement();
    void save_placement();
    // The layout section of this instance's role: a main and a slave instance on one computer
    // keep their own places.
    std::string placement_section() const;
    // Prints a view: on the default queue, or into a PDF file the operator names when the
    // station has no printer. Messages go to the operator.
    void print_view(MyGraphics& view);
    void save_view_picture(MyGraphics& view, bool history_scale);
    void apply_range(double lower, double upper);
    void watch_instance_socket();
    // Takes back every call the core could make into the window.
    void release_core();
    void drain_calls();

    app::Station& station_;
    TavroSystem& system_;
    Configuration& config_;
    QAction* indiAdc_action_ = nullptr;
    QAction* pnlGHK_action_ = nullptr;
    int blink_counter_ = 0;
    bool minimised_ = false;
    bool table_follows_ = true;
    // A drag under way: its handle, the pointer's y when it began (-1: none), the range then.
    QObject* drag_handle_ = nullptr;
    int drag_origin_ = -1;
    double drag_lower_ = 0;
    double drag_upper_ = 0;
    THelpWindow* help_window_ = nullptr;
    QString last_folder_;
    std::shared_ptr<MainFormWake> wake_;
    QSocketNotifier* socket_notifier_ = nullptr;
    boost::signals2::scoped_connection started_;
    boost::signals2::scoped_connection finished_;
    boost::signals2::scoped_connection history_;
    boost::signals2::scoped_connection saving_;

    // Calibration and retention windows: made on first use, kept until the window goes.
    TEtalonForm* etalonForm_ = nullptr;
    TGazTimeForm* gazTimeForm_ = nullptr;
    QRect calibration_bounds_;
};

// Status bar text of a hint: one space, then the long part (after '|'), else the whole hint.
QString status_text_of_hint(const QString& hint);

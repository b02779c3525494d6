#pragma once
// The operator's main window: the command bar with the work modes and the indicators, the
// chromatogram, journal, table and history pages, and the 40 ms timer that drives the cycle
// controller on the main thread. It holds no data of its own that the core holds: it reads the
// controller, calls its operations and follows its signals.

#include <QMainWindow>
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
class History;
class Journal;
class JournalPage;
class TavroSystem;
class TEtalonForm;
class TGazTimeForm;
class TextGrid;
class ResultsTableModel;
class ChromatogramPaintBox;
class HistoryPaintBox;
class TTextIndicator;
class TMyContainer;
class TMyButton;
class TMyGroupBox;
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
    void N11Click();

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
    QSplitter* Splitter1;
    TMyContainer* MyContainer5;
    TMyGroupBox* GroupBox1;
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
    QScrollArea* ScrollBox1;
    HistoryPaintBox* pboxHistory;
    TMyButton* MyButton1;
    TMyButton* MyButton2;
    QTimer* MainTimer;
    QAction* MenuStartItem;
    QAction* mProgrev;
    QAction* MenuExitItem;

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

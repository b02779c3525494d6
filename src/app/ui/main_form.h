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

#include "platform/instance_socket.h"

class Configuration;
class History;
class Journal;
class JournalPage;
class TavroSystem;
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
class StationParts;
class StationStartup;
}  // namespace app
struct MainFormWake;

class TTavroMainForm : public QMainWindow {
    Q_OBJECT

public:
    // What the window is given: the two process-wide objects, the journal and the start/exit
    // steps shared with the headless program, and the records the controller keeps.
    struct Parts {
        TavroSystem& system;
        Configuration& config;
        Journal& journal;
        app::StationStartup& station;
        std::string program_folder;      // trailing '/'
        std::int64_t handle = 0;         // this instance's handle (process id)
        std::string runtime;             // runtime folder; "" when instance messages are off
        std::string mailslots;           // mailslot folder; "" when there is none
        bool preset_demo = false;        // a new station starts in demonstration mode
        bool start_reader = true;        // the total-gas reader thread (tests leave it out)
        std::ostream* errors = nullptr;  // problems of the folder; none: standard error
    };

    explicit TTavroMainForm(Parts parts, QWidget* parent = nullptr);
    ~TTavroMainForm() override;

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
    void RefreshView(bool forced);
    void ApplyTableFont();

    // An instance message (3024, 3025, 3026), on the main thread.
    void handle_instance_message(const platform::InstanceMessage& m);

    // The close rules: false while a cycle runs (with the refusal), or when the operator says
    // No; a confirmed close has then run its exit steps.
    bool confirm_close();
    // SIGINT or SIGTERM: the orderly exit without asking (a running analysis is abandoned).
    void stop_requested();

    // How the window talks to the operator; tests replace them. error: caption, text.
    // question: caption, text; true for Yes.
    std::function<void(const QString&, const QString&)> show_error;
    std::function<bool(const QString&, const QString&)> ask_question;

    int blink_counter() const { return blink_counter_; }
    Parts& parts() { return parts_; }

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
    void start_sequence();
    void restore_placement();
    void save_placement();
    void watch_instance_socket();
    void exit_steps();
    // Takes back every call the core could make into the window.
    void release_core();
    void operator_error(const std::string& text);
    void drain_calls();
    std::ostream& errors() const;

    Parts parts_;
    QAction* indiAdc_action_ = nullptr;
    QAction* pnlGHK_action_ = nullptr;
    std::unique_ptr<app::StationParts> station_parts_;
    int blink_counter_ = 0;
    bool minimised_ = false;
    bool closing_confirmed_ = false;
    bool table_follows_ = true;
    std::shared_ptr<MainFormWake> wake_;
    std::optional<platform::InstanceSocket> socket_;
    QSocketNotifier* socket_notifier_ = nullptr;
    boost::signals2::scoped_connection started_;
    boost::signals2::scoped_connection finished_;
    boost::signals2::scoped_connection windows_;
    boost::signals2::scoped_connection history_;
    boost::signals2::scoped_connection summ_missing_;
};

// Status bar text of a hint: one space, then the long part (after '|'), else the whole hint.
QString status_text_of_hint(const QString& hint);

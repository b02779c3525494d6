#pragma once
// "  Распечатка таблицы": the title, free header lines, whole table or the selected block,
// landscape, the widest cell and the font size of a printed results table. The choices of the
// last completed print are kept in the settings file, section "печать_таблицы".

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "output/draw/table_report.h"
#include "records/text_grid.h"

class QCheckBox;
class QItemSelectionModel;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QRadioButton;

class TPrintGridForm : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* section = "печать_таблицы";
    static const QStringList cell_width_items;
    static const QStringList font_size_items;

    explicit TPrintGridForm(QWidget* parent = nullptr);
    ~TPrintGridForm() override;

    // Set by the caller before print_grid.
    std::string settings_file;
    QStringList header_lines;
    bool landscape_default = false;
    int body_alignment = 0;  // 1 right, 2 centred, else left
    // Where the report goes when the computer has no print queue; empty: the user is asked.
    QString pdf_path;

    // Runs the dialog and prints; false when cancelled or when the printing failed (said in a
    // message box; the settings are then not saved).
    bool print_grid(const TextTable& source);

    // The steps of print_grid around the modal run, for the window tests: fill the controls
    // from the grid and the settings; then print and save the settings (an error text, or "").
    void prepare(const TextTable& source);
    QString print_and_save();

    // The grid drawn: the source, or the selected block with the source's headers.
    const TextTable* print_table();
    output::ReportOptions report_options() const;
    // The preview window of the current choices (for "Просмотр..." and the tests); the report
    // it shows lives as long as the dialog or until the next call.
    std::unique_ptr<class TPreviewForm> make_preview();

    QLineEdit* Edit1;
    QPlainTextEdit* Memo1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QCheckBox* CheckBox1;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QPushButton* ptnPreview;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

private:
    void preview_clicked();
    void help_clicked();
    // The printer page's width in centimetres for the current orientation.
    double page_width_cm();
    const TextTable* source_ = nullptr;
    TextTable selection_;
    std::unique_ptr<output::TableReport> preview_report_;
};

// The main window's "Распечатать...": the whole results table copied as texts (a snapshot: rows
// that arrive while the dialog is open are not in it), the grid's selected rows as its
// selection, landscape and right-aligned values by default, the settings in `settings_file`.
bool print_results_table(QWidget* parent, const TextGrid& grid,
                         const QItemSelectionModel* selection, const std::string& settings_file);

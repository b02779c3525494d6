#pragma once
// The threshold of the total-gas work mode and where its reading comes from: the own analyzer
// or the value the registration software sends. Opened from the settings dialog; what it
// stores takes effect at once, whichever way the settings dialog is then closed.

#include <QDialog>

class Configuration;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TPorogForm : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* caption = "  Порог срабатывания хроматографа";
    static constexpr const char* bad_number_text =
        "Значение порога должно быть числом, например 0,050.";

    // `internal_enabled`: "Внутренний газосумматор" may be chosen (the analyzer is in use).
    TPorogForm(Configuration& config, bool internal_enabled, QWidget* parent = nullptr);

    // Shows the settings, runs modally and stores them into the configuration when closed
    // with "OK". True when stored.
    bool run_threshold_dialog();

    // "OK": a threshold that is not a number keeps the dialog open (with the message).
    void accept() override;

    QLineEdit* edPorog;
    QRadioButton* rbInternal;
    QRadioButton* rbRegistration;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

protected:
    // The refusal of a threshold that is not a number (tests record it).
    virtual void refuse(const QString& text);

private:
    Configuration& config_;
};

#pragma once
// The list of computers the local network announces, from which the operator picks the one
// running the registration software. The list fills in while the dialog is open (the network
// is browsed on a thread of its own); without a browsing service it stays empty, and the
// settings dialog still takes a typed name or address.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

class TNetCompForm : public QDialog {
    Q_OBJECT

public:
    // Where the names come from; called on the main thread at every refresh, must not wait.
    using HostSource = std::function<std::vector<std::string>()>;

    // Without a source, the hosts announced over mDNS/DNS-SD.
    explicit TNetCompForm(QWidget* parent = nullptr, HostSource source = {});
    ~TNetCompForm() override;

    // Runs modally; true and the chosen name when an item was confirmed (OK or a double
    // click), false otherwise.
    bool choose_computer(std::string& chosen);

    // Takes in the names found since the last refresh (the timer does it every 250 ms).
    void refresh();

    QLabel* Label1;
    QListWidget* ListView1;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    struct Browser;
    std::unique_ptr<Browser> browser_;
    HostSource source_;
    QTimer* timer_;
};

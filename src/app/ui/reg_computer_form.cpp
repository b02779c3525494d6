/*
 * Builds the dialog in which the operator picks a computer from a list that grows while the dialog
 * is open. A 250 ms timer calls the host source and appends each name not yet listed. If no source
 * is passed in, the constructor creates an Avahi browser owned by the dialog, and the source reads
 * that browser's hosts. choose_computer clears any earlier choice, runs the dialog modally and
 * hands back the selected item's text without the leading blank that refresh adds.
 */
#include "app/ui/reg_computer_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/style_form.h"
#include "platform/avahi_browser.h"

// Keeps the Avahi browser behind the header's forward declaration, so only this file needs the
// platform header.
struct TNetCompForm::Browser {
    platform::AvahiBrowser avahi;
};

TNetCompForm::TNetCompForm(QWidget* parent, HostSource source)
    : QDialog(parent), source_(std::move(source)) {
    setObjectName("NetCompForm");
    setWindowTitle(QStringLiteral("  Сеть"));
    if (!source_) {
        browser_ = std::make_unique<Browser>();
        // The lambda holds a raw pointer to the browser. That pointer stays valid for as long as
        // browser_ owns the object.
        source_ = [b = browser_.get()] { return b->avahi.hosts(); };
    }
    auto* column = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Список компьютеров"), this);
    Label1->setObjectName("Label1");
    column->addWidget(Label1);
    ListView1 = new QListWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setAccessibleName(QStringLiteral("Список компьютеров"));
    ListView1->setViewMode(QListView::ListMode);
    column->addWidget(ListView1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListView1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(320, 300);
    style_form(this);

    timer_ = new QTimer(this);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, &TNetCompForm::refresh);
    timer_->start();
    // One refresh at construction shows names found so far before the first tick.
    refresh();
}

// Defined here, where Browser is a complete type, because the unique_ptr member has to destroy a
// complete type.
TNetCompForm::~TNetCompForm() = default;

void TNetCompForm::refresh() {
    // The source is called on every tick. It may return every name found so far or only new ones,
    // because the exact-match check below drops repeats either way.
    for (const std::string& name : source_()) {
        // Each name once, in the order found; the caption starts with a blank.
        const QString caption = QStringLiteral(" ") + QString::fromStdString(name);
        if (ListView1->findItems(caption, Qt::MatchExactly).isEmpty()) ListView1->addItem(caption);
    }
}

bool TNetCompForm::choose_computer(std::string& chosen) {
    // The selection and current item are cleared so that a name picked in an earlier run is not
    // returned when OK is pressed with nothing chosen.
    ListView1->clearSelection();
    ListView1->setCurrentItem(nullptr);
    if (exec() != QDialog::Accepted) return false;
    const QList<QListWidgetItem*> selected = ListView1->selectedItems();
    // OK with no item selected counts as no choice.
    if (selected.isEmpty()) return false;
    // trimmed() strips the blank that refresh puts before each caption, so " host" comes back as
    // "host".
    chosen = selected.front()->text().trimmed().toStdString();
    return true;
}

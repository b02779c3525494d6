/*
 * Shows the journal's lines in a list and offers two commands, add an entry and clear all, each
 * through one QAction shared by a tool button and the list's pop-up menu. The commands ask the
 * operator through the replaceable callbacks ask_text and confirm_clear and then change the
 * Journal. The list itself is redrawn only by refresh, which runs when the journal raises its
 * changed signal, so a change made elsewhere shows up here too.
 */
#include "app/ui/journal_page.h"

#include <QAction>
#include <QCursor>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/style_form.h"
#include "records/journal.h"

// A plain dialog with one line edit; OK is the default button, so Enter accepts the typed line.
TLogAddTextForm::TLogAddTextForm(QWidget* parent) : QDialog(parent), Edit1(new QLineEdit(this)) {
    setObjectName("LogAddTextForm");
    setWindowTitle(QStringLiteral("  Журнал"));
    Edit1->setObjectName("Edit1");
    auto* label = new QLabel(QStringLiteral("Введите строчку для журнала"), this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Edit1);
    layout->addWidget(buttons);
    Edit1->setMinimumWidth(360);
    style_form(this);
}

JournalPage::JournalPage(Journal& journal, QWidget* parent)
    : QWidget(parent),
      lbLog(new QListWidget(this)),
      tbtnAddText(new QToolButton(this)),
      tbtnClearTextLog(new QToolButton(this)),
      journal_(journal) {
    lbLog->setObjectName("lbLog");
    lbLog->setUniformItemSizes(true);  // the journal holds a few hundred lines at most
    tbtnAddText->setObjectName("tbtnAddText");
    tbtnClearTextLog->setObjectName("tbtnClearTextLog");

    // One action per command: the tool button and the pop-up menu share it, so text and handler
    // stay the same in both places.
    auto* add = new QAction(QStringLiteral("Добавить запись..."), this);
    auto* clear = new QAction(QStringLiteral("Очистить..."), this);
    connect(add, &QAction::triggered, this, &JournalPage::AddLogLine);
    connect(clear, &QAction::triggered, this, &JournalPage::ClearLog);
    tbtnAddText->setDefaultAction(add);
    tbtnClearTextLog->setDefaultAction(clear);
    // With this policy the list's right-click menu is built from the actions added to it below.
    lbLog->setContextMenuPolicy(Qt::ActionsContextMenu);
    lbLog->addAction(add);
    lbLog->addAction(clear);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(tbtnAddText);
    bar->addWidget(tbtnClearTextLog);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(lbLog, 1);

    ask_text = [this]() -> std::optional<QString> {
        TLogAddTextForm form(this);
        // The dialog opens at the mouse pointer, next to the button or menu that called it.
        form.move(QCursor::pos());
        if (form.exec() != QDialog::Accepted) return std::nullopt;
        return form.Edit1->text();
    };
    confirm_clear = [this] {
        return QMessageBox::question(this, QStringLiteral("  Очистка журнала"),
                                     QStringLiteral("Стереть все записи в журнале?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    // The scoped connection is cut when the page is destroyed, so the journal never calls refresh
    // on a destroyed page.
    changed_ = journal_.changed.connect([this] { refresh(); });
    // The first fill; later fills follow the journal's changed signal.
    refresh();
}

void JournalPage::AddLogLine() {
    const std::optional<QString> text = ask_text ? ask_text() : std::nullopt;
    // A cancelled dialog and an empty line both add nothing.
    if (!text || text->isEmpty()) return;
    // The list is not touched here; it is redrawn when the journal raises changed.
    journal_.add_journal_entry(text->toStdString());
}

void JournalPage::ClearLog() {
    // Without a confirm_clear callback the answer counts as No and nothing is erased.
    if (confirm_clear && confirm_clear()) journal_.clear_journal();
}

void JournalPage::refresh() {
    // The whole list is rebuilt each time, and scrolling to the bottom keeps the newest entry in
    // sight.
    lbLog->clear();
    for (const std::string& line : journal_.lines()) lbLog->addItem(QString::fromStdString(line));
    lbLog->scrollToBottom();
}

/*
 * Finds the help pages on disk and shows them in a window with Back, Forward and Contents buttons.
 * help_folders lists the candidate folders in search order, and find_help_start takes the first of
 * them that holds a readable index.html. The constructor opens that page as the start page or,
 * when there is none, shows a page that lists every folder it searched. show_page then opens other
 * pages relative to the start page's folder, so every page it reaches sits beside index.html.
 */
#include "app/ui/help_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/about_form.h"

// The first three folders sit relative to the running program's own folder, so a copied or moved
// installation still finds its pages; the order decides which copy wins when several exist.
QStringList help_folders() {
    const QString program = QCoreApplication::applicationDirPath();
    QStringList folders{program + "/docs/help", program + "/../share/tavro/help",
                        program + "/../share/doc/tavro/help", "/usr/share/tavro/help",
                        "/usr/share/doc/tavro/help"};
    // The folder from source_folder() is searched last, and only when that text is not empty.
    if (!source_folder().isEmpty()) folders << source_folder() + "/docs/help";
    return folders;
}

QString find_help_start(const QStringList& folders) {
    for (const QString& f : folders) {
        const QFileInfo index(QDir(f).filePath("index.html"));
        // Both checks are needed: a folder named index.html or an unreadable file is passed over.
        // canonicalFilePath gives an absolute path with ".." and links resolved, which the
        // constructor and show_page use as the base folder.
        if (index.isFile() && index.isReadable()) return index.canonicalFilePath();
    }
    // An empty text means no folder had the page; the window and has_pages test it with isEmpty.
    return {};
}

THelpWindow::THelpWindow(const QStringList& folders, QWidget* parent)
    : QWidget(parent, Qt::Window), start_(find_help_start(folders)) {
    setObjectName("HelpWindow");
    setWindowTitle(QStringLiteral("Справка — Хроматограф"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout;
    // Each button carries its text as accessible name and tool tip too, and the buttons are added
    // to the bar in call order: Back, Forward, Contents from left to right.
    const auto button = [&](const char* name, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setAccessibleName(text);
        b->setToolTip(text);
        bar->addWidget(b);
        return b;
    };
    btnBack = button("btnBack", QStringLiteral("Назад"));
    btnForward = button("btnForward", QStringLiteral("Вперёд"));
    btnHome = button("btnHome", QStringLiteral("Содержание"));
    bar->addStretch(1);
    column->addLayout(bar);
    Browser = new QTextBrowser(this);
    Browser->setObjectName("Browser");
    Browser->setAccessibleName(QStringLiteral("Текст справки"));
    // Pages of the help open here; addresses outside it go to the desktop's handler, if any.
    Browser->setOpenExternalLinks(true);
    column->addWidget(Browser, 1);
    // Both start disabled; the browser's backwardAvailable and forwardAvailable signals switch
    // them on and off as its history grows and shrinks.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    connect(Browser, &QTextBrowser::backwardAvailable, btnBack, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, btnForward, &QToolButton::setEnabled);
    connect(btnBack, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    // home() goes back to the first source the browser was given, which is index.html.
    connect(btnHome, &QToolButton::clicked, Browser, &QTextBrowser::home);
    if (!start_.isEmpty()) {
        // The search path is index.html's folder, so relative links and images in the pages
        // resolve there.
        Browser->setSearchPaths({QFileInfo(start_).absolutePath()});
        Browser->setSource(QUrl::fromLocalFile(start_));
    } else {
        QString where;
        for (const QString& f : folders)
            where += QStringLiteral("<li>") + QDir::cleanPath(f).toHtmlEscaped() + "</li>";
        Browser->setHtml(QStringLiteral("<h2>Справка не найдена</h2><p>Страницы справки "
                                        "(index.html) не найдены ни в одной из папок:</p><ul>") +
                         where +
                         QStringLiteral("</ul><p>Переустановите программу или скопируйте "
                                        "папку docs/help в папку программы.</p>"));
        // No source was set, so Contents would have nowhere to go.
        btnHome->setEnabled(false);
    }
    resize(900, 700);
}

// Example: "settings.html#raznoe" gives the file "settings.html" and the anchor "raznoe"; a page
// without '#' gives an empty anchor and no fragment. The file is taken relative to the start
// page's folder, never to the current page.
void THelpWindow::show_page(const QString& page) {
    if (start_.isEmpty()) return;
    const QString file = page.section('#', 0, 0);
    const QString anchor = page.section('#', 1);
    QUrl url = QUrl::fromLocalFile(QDir(QFileInfo(start_).absolutePath()).filePath(file));
    if (!anchor.isEmpty()) url.setFragment(anchor);
    Browser->setSource(url);
}

/*
 * Builds the About dialog as one column: the program name with its version, a rich-text
 * description ending in the build stamp, the maker line, three clickable link labels, the versions
 * of Qt and Boost in use, and an exit button that accepts the dialog. The free functions supply
 * the version, build stamp and source folder from values fixed at compile time, with fallbacks
 * when the build defines none. The dialog is fixed-size, so the layout, not the user, sets its
 * dimensions.
 */
#include "app/ui/about_form.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <boost/version.hpp>

#ifndef TAVRO_VERSION
// Fallback when the build gives no version.
#define TAVRO_VERSION "0"
#endif
#ifndef TAVRO_SOURCE_DIR
// Fallback when the build gives no source folder; source_folder then returns an empty string.
#define TAVRO_SOURCE_DIR ""
#endif

namespace {

// Addresses of the maker and of the developer.
constexpr const char* maker_site = "https://www.example.org/tavro";
constexpr const char* maker_mail = "mailto:support@example.org";
constexpr const char* developer_mail = "mailto:developer@example.org";

// Builds a rich-text label whose anchor target is `address` and whose visible text is
// HTML-escaped, so characters such as < or & show literally. The plain text also serves as the
// label's accessible name, and `name` becomes its object name.
QLabel* link(QWidget* parent, const char* name, const QString& text, const char* address) {
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(QString::fromUtf8(address), text.toHtmlEscaped()),
                         parent);
    l->setObjectName(name);
    l->setAccessibleName(text);
    // Lets the link be reached and activated from the keyboard as well as clicked.
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Opened by the desktop's own handler (browser, mail program).
    QObject::connect(l, &QLabel::linkActivated, l,
                     [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    return l;
}

}  // namespace

QString program_version() {
    return QStringLiteral(TAVRO_VERSION);
}

QString build_stamp() {
    // __DATE__ and __TIME__ are fixed when this file is compiled, so the stamp changes only when
    // this file is rebuilt.
    return QStringLiteral(__DATE__) + QStringLiteral(" / ") + QStringLiteral(__TIME__);
}

QString source_folder() {
    return QString::fromUtf8(TAVRO_SOURCE_DIR);
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutForm");
    setWindowTitle(QStringLiteral("  О программе"));
    auto* column = new QVBoxLayout(this);
    ProductName = new QLabel(QStringLiteral("Хроматограф  ") + program_version(), this);
    ProductName->setObjectName("ProductName");
    QFont big = ProductName->font();
    // Ten points larger than the label's default font, and bold.
    big.setPointSize(big.pointSize() + 10);
    big.setBold(true);
    ProductName->setFont(big);
    QPalette navy = ProductName->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ProductName->setPalette(navy);
    column->addWidget(ProductName);

    Comments = new QLabel(this);
    Comments->setObjectName("Comments");
    Comments->setWordWrap(true);
    Comments->setTextFormat(Qt::RichText);
    // Set as rich text for the line breaks and the red font, which is why the stamp appended below
    // is HTML-escaped.
    Comments->setText(
        QStringLiteral("Программа для расчёта концентраций углеводородных компонентов в "
                       "газо-воздушной смеси.<br><font color=\"red\">Только для модулей "
                       "управления, выпущенных после 1 сентября 2002г !</font><br><br>"
                       "Дата/время компиляции: ") +
        build_stamp().toHtmlEscaped());
    Comments->setAccessibleName(QStringLiteral("Описание программы"));
    column->addWidget(Comments);

    auto* maker = new QLabel(QStringLiteral("© Разработчики программы «Хроматограф», 2026"), this);
    maker->setObjectName("Copyright");
    column->addWidget(maker);
    column->addWidget(link(this, "lblSite", QStringLiteral("Сайт"), maker_site));
    column->addWidget(link(this, "lblMail", QStringLiteral("Электронная почта"), maker_mail));
    column->addWidget(
        link(this, "lblDeveloper", QStringLiteral("Почта разработчика"), developer_mail));

    Licences = new QLabel(this);
    Licences->setObjectName("Licences");
    Licences->setWordWrap(true);
    Licences->setText(
        QStringLiteral("Программа построена на библиотеках: Qt %1 (GNU LGPL v3), Boost %2.%3 "
                       "(Boost Software License 1.0).")
            .arg(QString::fromLatin1(qVersion()))
            .arg(BOOST_VERSION / 100000)
            .arg(BOOST_VERSION / 100 % 1000));
    Licences->setAccessibleName(QStringLiteral("Лицензии"));
    column->addWidget(Licences);

    auto* buttons = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("Выход"), this);
    OKButton->setObjectName("OKButton");
    // As the default button, it accepts the dialog when Enter is pressed.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    column->addLayout(buttons);
    // A fixed dialog; the wrapped texts get room for their lines.
    Comments->setMinimumWidth(460);
    column->setSizeConstraint(QLayout::SetFixedSize);
}

/*
 * Gives a form its shared look once its controls exist: the interface font on the form itself,
 * then one pass over every descendant widget. Edit-like controls with tag 0 get a fixed-pitch
 * 9-point font, and labels are coloured or made bold according to their tag.
 */
#include "controls/style_form.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "display/draw/my_graphics_draw.h"

namespace {

// A widget without a "tag" property yields an invalid variant, which converts to 0, so untagged
// widgets count as tag 0.
int tag_of(const QWidget* w) {
    return w->property("tag").toInt();
}

// Spin boxes and combo boxes count as edits here, so they never reach the label styling below.
bool is_edit(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

void set_text_colour(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

void set_bold(QWidget* w) {
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

}  // namespace

QString interface_font_family() {
    // The static is initialised once, so the font database is scanned only on the first call. The
    // comparison ignores case but returns the installed spelling of the name.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* name : {"Tahoma", "Arial"})
            for (const QString& f : installed)
                if (f.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return f;
        // Neither face is installed, so the substitute rules for "Arial" apply, falling back to
        // the bare name.
        return installed_font_family("Arial");
    }();
    return family;
}

void style_form(QWidget* form) {
    if (form == nullptr) return;
    QFont font = form->font();
    font.setFamily(interface_font_family());
    form->setFont(font);

    // Resolved once before the loop rather than once per widget.
    const QString console = installed_font_family("Lucida Console");
    const QColor green(0, 128, 0), red(255, 0, 0), navy(0, 0, 128);
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const int tag = tag_of(w);
        if (is_edit(w)) {
            if (tag == 0) {
                // A fresh font, so the widget's own size and weight are dropped rather than
                // merged.
                QFont f(console);
                f.setPointSize(9);
                w->setFont(f);
            }
            continue;
        }
        // Widgets that are neither edits nor labels are left untouched.
        if (qobject_cast<QLabel*>(w) == nullptr) continue;
        switch (tag) {
            case 1:
                set_text_colour(w, green);
                break;
            case 2:
                set_text_colour(w, red);
                break;
            case 3:
                set_text_colour(w, navy);
                break;
            case 4:
                set_bold(w);
                break;
            case 5:
                set_text_colour(w, green);
                set_bold(w);
                break;
            default:
                break;
        }
    }
}

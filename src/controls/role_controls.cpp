/*
 * Thin Qt controls with small additions: a captioned frame whose body widget takes the remaining
 * height, and a table and a tool button that keep colours and open the shared picker dialog. The
 * table holds per-column choice lists, read by an item delegate that swaps the default editor for
 * a drop-down. It also holds per-column pickers used on double-click. Colours live in a custom
 * item data role and show as 16 by 12 swatch icons.
 */
#include "controls/role_controls.h"

#include <QComboBox>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "controls/color_selector.h"
#include "display/draw/my_graphics_draw.h"

namespace {

// A role just past UserRole, so the colour sits beside the cell's text and icon without replacing
// them.
constexpr int colour_role = Qt::UserRole + 1;

QIcon swatch(lib::color_t c) {
    QPixmap pm(16, 12);
    pm.fill(to_qcolor(c));
    return QIcon(pm);
}

// In-place drop-down for the columns that have a list of choices.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    explicit ChoiceDelegate(TMyGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QStringList choices = grid_->ColumnChoices(index.column());
        // Columns without choices keep the default editor.
        if (choices.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        box->addItems(choices);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // A text missing from the list leaves the non-editable combo box on its first item.
        if (auto* box = qobject_cast<QComboBox*>(editor))
            box->setCurrentText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        // Writes the chosen text to EditRole, the same role setEditorData reads.
        if (auto* box = qobject_cast<QComboBox*>(editor))
            model->setData(index, box->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TMyGrid* grid_;
};

}  // namespace

TMyButton::TMyButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

TMyContainer::TMyContainer(const QString& caption, QWidget* parent)
    : QFrame(parent), caption_(new QLabel(caption, this)), body_(new QWidget(this)) {
    setFrameShape(QFrame::StyledPanel);
    caption_->setObjectName("caption");
    caption_->setAutoFillBackground(true);
    QPalette pal = caption_->palette();
    // darker(115) divides the brightness by 1.15 so the caption strip stands out from the body.
    pal.setColor(QPalette::Window, pal.color(QPalette::Window).darker(115));
    caption_->setPalette(pal);
    caption_->setContentsMargins(4, 2, 4, 2);
    QFont f = caption_->font();
    f.setBold(true);
    caption_->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    // Stretch 1 gives the body all the height left after the caption.
    layout->addWidget(body_, 1);
}

QString TMyContainer::Caption() const {
    return caption_->text();
}

void TMyContainer::SetCaption(const QString& c) {
    caption_->setText(c);
}

TSuperPanel::TSuperPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
}

TMyGrid::TMyGrid(QWidget* parent) : QTableWidget(parent) {
    setItemDelegate(new ChoiceDelegate(this));
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // value returns null both for columns without a picker and for a column registered with a
        // null picker, so both cases skip.
        TColorSelectForm* picker = colour_columns_.value(column, nullptr);
        if (picker == nullptr) return;
        const lib::color_t c = picker->choose(QString(), false, CellColour(row, column));
        // Writes and signals only on a real change, so closing the picker on the same colour does
        // nothing.
        if (c != CellColour(row, column)) {
            SetCellColour(row, column, c);
            emit colourChanged(row, column, c);
        }
    });
}

void TMyGrid::SetColumnChoices(int column, const QStringList& choices) {
    // An empty list removes the entry, so ColumnChoices then returns an empty list and the
    // delegate falls back to the default editor.
    if (choices.isEmpty())
        choices_.remove(column);
    else
        choices_.insert(column, choices);
}

QStringList TMyGrid::ColumnChoices(int column) const {
    return choices_.value(column);
}

void TMyGrid::SetColourColumn(int column, TColorSelectForm* picker) {
    // A second call for the same column replaces the picker; the grid stores only the pointer and
    // never deletes it.
    colour_columns_.insert(column, picker);
}

bool TMyGrid::IsColourColumn(int column) const {
    return colour_columns_.contains(column);
}

lib::color_t TMyGrid::CellColour(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    // A missing cell reads as 0, the same as a cell with no colour stored.
    return it ? it->data(colour_role).toUInt() : 0;
}

void TMyGrid::SetCellColour(int row, int column, lib::color_t c) {
    QTableWidgetItem* it = item(row, column);
    if (it == nullptr) {
        it = new QTableWidgetItem;
        setItem(row, column, it);
    }
    // Made non-editable so a double-click opens the picker without also starting an in-place text
    // editor.
    it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    it->setData(colour_role, static_cast<uint>(c));
    it->setIcon(swatch(c));
}

TColorButton::TColorButton(TColorSelectForm* picker, QWidget* parent)
    : QToolButton(parent), picker_(picker) {
    // Starts with the swatch of colour 0.
    setIcon(swatch(colour_));
    setPopupMode(QToolButton::InstantPopup);
    connect(this, &QToolButton::clicked, this, [this] {
        // Without a picker the button does nothing.
        if (picker_ == nullptr) return;
        const lib::color_t c = picker_->choose(QString(), false, colour_);
        if (c != colour_) {
            SetColor(c);
            emit colorChanged(c);
        }
    });
}

void TColorButton::SetColor(lib::color_t c) {
    // Updates the swatch but emits no signal; colorChanged comes only from the picker.
    colour_ = c;
    setIcon(swatch(c));
}

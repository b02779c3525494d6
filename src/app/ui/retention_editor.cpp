/*
 * A non-modal, always-on-top tool window that edits a gas's retention window with a RangeSelector.
 * Slider units are seconds multiplied by the selector's scale. On every show, FormShow sets the
 * slider maximum from the screen width, fills the combos once, loads the selected gas and moves
 * the form under the target rectangle. Choosing a gas only reads the gas options. Moving the
 * sliders or choosing a channel writes into the gas options under the system lock and then calls
 * windows_changed.
 */
#include "app/ui/retention_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include "controls/range_selector.h"
#include "lib/lock.h"
#include "lib/numstr.h"
#include "settings/configuration.h"
#include "system/tavro_system.h"

TGazTimeForm::TGazTimeForm(TavroSystem& system, const Configuration& config, QRect target,
                           QWidget* parent)
    : QDialog(parent), system_(system), config_(config), target_(target) {
    setObjectName("GazTimeForm");
    setWindowTitle(QStringLiteral(" Корректировка времени выхода газа"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    resize(751, 75);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 2, 0, 2);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(6, 0, 6, 0);
    auto* gas_label = new QLabel(QStringLiteral("Название газа"), this);
    row->addWidget(gas_label);
    cbGazes = new QComboBox(this);
    cbGazes->setObjectName("cbGazes");
    cbGazes->setAccessibleName(QStringLiteral("Название газа"));
    cbGazes->setMinimumContentsLength(16);
    gas_label->setBuddy(cbGazes);
    row->addWidget(cbGazes);
    auto* adc_label = new QLabel(QStringLiteral("Канал АЦП"), this);
    row->addWidget(adc_label);
    cbAdc = new QComboBox(this);
    cbAdc->setObjectName("cbAdc");
    cbAdc->setAccessibleName(QStringLiteral("Канал АЦП"));
    adc_label->setBuddy(cbAdc);
    row->addWidget(cbAdc);
    row->addStretch(1);
    lbRange = new QLabel(this);
    lbRange->setObjectName("lbRange");
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(20);
    lbRange->setFont(f);
    row->addWidget(lbRange);
    v->addLayout(row);
    Range = new RangeSelector(this);
    Range->setObjectName("Range");
    Range->setAccessibleName(QStringLiteral("Окно выхода газа"));
    // These values are only a starting point: FormShow replaces the maximum with scale ×
    // screen_seconds.
    Range->SetMax(1000);
    Range->SetScalesCount(20);
    // With a scale of 10, one slider step is a tenth of a second, so 17.3 s sits at 173.
    Range->SetScale(10);
    Range->SetSliderColor(0x00FFFF);  // yellow
    Range->SetIntervalColor(12910591);
    Range->setMinimumHeight(28);
    v->addWidget(Range, 1);

    // currentIndexChanged fires on changes made from code as well, which is why FormShow blocks it
    // while filling the list.
    connect(cbGazes, &QComboBox::currentIndexChanged, this, [this] { cbGazesChange(); });
    // activated fires only on the operator's choice. So setCurrentIndex in cbGazesChange does not
    // write the channel back.
    connect(cbAdc, &QComboBox::activated, this, [this] { cbAdcChange(); });
    connect(Range, &RangeSelector::OnChange, this, &TGazTimeForm::RangeChange);
}

void TGazTimeForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TGazTimeForm::FormShow() {
    // The maximum spans the chromatogram's full width. For example, a scale of 10 and 300 screen
    // seconds give 3000.
    Range->SetMax(Range->Scale() * config_.screen_seconds);
    // The lists are filled only while they are empty. Later shows keep them and only reload the
    // selected gas.
    if (cbGazes->count() == 0) {
        cbAdc->clear();
        cbAdc->addItems({QStringLiteral("0"), QStringLiteral("1")});
        // The blocker stops each added item from triggering a reload. The reload runs once, after
        // the fill.
        const QSignalBlocker quiet(cbGazes);
        for (const Gaz& g : system_.gases().gases)
            cbGazes->addItem(QString::fromStdString(g.name + " (" + g.short_name + ")"));
        if (cbGazes->count() > 0) cbGazes->setCurrentIndex(0);
    }
    cbGazesChange();
    align();
}

void TGazTimeForm::align() {
    // A target with no width leaves the form where it is.
    if (target_.width() <= 0) return;
    // The scale's ends sit at fixed distances from the form's edges (the selector follows the
    // form's width): place the form so that they fall under the plot's left and right edges.
    if (layout() != nullptr) layout()->activate();
    const int left_in = Range->mapTo(this, QPoint(Range->GetLeftCrd(), 0)).x();
    const int right_in = width() - Range->mapTo(this, QPoint(Range->GetRightCrd(), 0)).x();
    // Example: the scale's left end lies 20 px inside the form and the plot's left edge is at 100,
    // so the form's left edge goes to 80.
    const int left = target_.left() - left_in;
    // Continuing the example: the right end lies 25 px from the form's right edge and the plot's
    // right is at 900, so the width is 900 + 25 − 80 = 845.
    setGeometry(left, geometry().y(), target_.right() + right_in - left, height());
}

void TGazTimeForm::cbGazesChange() {
    const int g = cbGazes->currentIndex();
    // With no gas selected, or an index outside the gas list, both the selector and the label are
    // disabled.
    if (g < 0 || g >= system_.gases().count()) {
        Range->setEnabled(false);
        lbRange->setEnabled(false);
        return;
    }
    Range->setEnabled(true);
    lbRange->setEnabled(true);
    const Gaz& gas = system_.gases().gas(g);
    // trunc(x + 0.5) rounds half up for positive values. For example, 17.34 × 10 + 0.5 = 173.9
    // gives 173.
    Range->SetValue1(static_cast<int>(std::trunc(gas.working_start * Range->Scale() + 0.5)));
    Range->SetValue2(static_cast<int>(std::trunc(gas.working_end * Range->Scale() + 0.5)));
    // Any channel other than 1 is shown as index 0.
    cbAdc->setCurrentIndex(gas.channel == 1 ? 1 : 0);
    // The label shows the slider's rounded values, such as 173 / 10 = 17.3, not the stored floats.
    show_range(static_cast<float>(Range->Value1()) / static_cast<float>(Range->Scale()),
               static_cast<float>(Range->Value2()) / static_cast<float>(Range->Scale()));
}

void TGazTimeForm::RangeChange(int value1, int value2) {
    const int g = cbGazes->currentIndex();
    // Slider moves with no valid gas selected change nothing.
    if (g < 0 || g >= system_.gases().count()) return;
    const float s1 = static_cast<float>(value1) / static_cast<float>(Range->Scale());
    const float s2 = static_cast<float>(value2) / static_cast<float>(Range->Scale());
    {
        // The running analysis's calculation reads the windows under the same lock.
        lib::Locker hold(system_.lock());
        Gaz& gas = system_.gases().gas(g);
        gas.start = gas.working_start = s1;
        gas.end = gas.working_end = s2;
    }
    // Called after the locked block has ended, so the lock is released before the notification.
    system_.windows_changed();
    show_range(s1, s2);
}

void TGazTimeForm::cbAdcChange() {
    const int g = cbGazes->currentIndex();
    if (g < 0 || g >= system_.gases().count()) return;
    {
        lib::Locker hold(system_.lock());
        // The combo index, 0 or 1, is stored directly as the channel number.
        system_.gases().gas(g).channel = cbAdc->currentIndex();
    }
    system_.windows_changed();
}

// The shortest text of the float: 17,3 rather than 17,2999992370605.
void TGazTimeForm::show_range(float s1, float s2) {
    lbRange->setText(
        QString::fromStdString(lib::round_trip_text(s1) + " - " + lib::round_trip_text(s2)));
}

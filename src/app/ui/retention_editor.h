#pragma once
// The retention-window editor: a narrow tool window laid under the chromatogram's time axis,
// whose two sliders are the selected gas's window ends. Moving them changes the gas's
// configured and working window at once; the chromatogram redraws its marks.

#include <QDialog>
#include <QRect>

class Configuration;
class QComboBox;
class QLabel;
class RangeSelector;
class TavroSystem;

class TGazTimeForm : public QDialog {
    Q_OBJECT

public:
    // `target`: the chromatogram's plotting area in screen coordinates.
    TGazTimeForm(TavroSystem& system, const Configuration& config, QRect target,
                 QWidget* parent = nullptr);

    void set_target(QRect target) { target_ = target; }

    // --- handlers ---
    void cbGazesChange();
    void cbAdcChange();
    void RangeChange(int value1, int value2);

    QComboBox* cbGazes;
    QComboBox* cbAdc;
    RangeSelector* Range;
    QLabel* lbRange;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void align();
    void show_range(float s1, float s2);

    TavroSystem& system_;
    const Configuration& config_;
    QRect target_;
};

/*
 * Tests the threshold dialog on a bare Configuration with no station, through a subclass that
 * records refusals instead of showing them. Accepting stores both the source choice and the value,
 * typed with a comma or a point, and a new dialog shows the value back with a comma and three
 * decimals. Empty input, cancel and the window's close box leave the defaults, 0.05 with the type
 * false.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/ui/threshold_form.h"
#include "gui_app.h"
#include "lib/numstr.h"
#include "settings/configuration.h"

namespace {

class RecordingPorogForm : public TPorogForm {
public:
    using TPorogForm::TPorogForm;
    QStringList said;

protected:
    void refuse(const QString& text) override { said << text; }
};

class ThresholdDialog : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }
    ThresholdDialog() { lib::set_decimal_separator(','); }
    ~ThresholdDialog() override { lib::set_decimal_separator('\0'); }
    Configuration config;
};

}  // namespace

TEST_F(ThresholdDialog, OkStoresSourceAndThresholdWithACommaOrAPoint) {
    struct Case {
        const char* typed;
        double stored;
        const char* shown_next;
    };
    // Cases share one configuration, so each new form shows what the previous case stored; ",5"
    // with no leading digit stores 0.5 and shows "0,500".
    for (const Case& c :
         {Case{"0,25", 0.25, "0,250"}, Case{"1.5", 1.5, "1,500"}, Case{",5", 0.5, "0,500"}}) {
        RecordingPorogForm f(config, true);
        f.rbRegistration->setChecked(true);
        f.edPorog->setText(c.typed);
        f.accept();
        EXPECT_EQ(f.result(), QDialog::Accepted) << c.typed;
        EXPECT_TRUE(config.porog_po_summe_type);
        EXPECT_DOUBLE_EQ(config.porog_po_summe_value, c.stored);
        RecordingPorogForm again(config, true);
        EXPECT_EQ(again.edPorog->text(), c.shown_next);
        EXPECT_TRUE(again.rbRegistration->isChecked());
    }
}

TEST_F(ThresholdDialog, NotANumberIsRefusedAndCancelOrTheCloseBoxStoreNothing) {
    // Built with false, the internal source and the help button are disabled.
    RecordingPorogForm f(config, false);
    EXPECT_FALSE(f.rbInternal->isEnabled());
    EXPECT_FALSE(f.btnHelp->isEnabled());
    // The field takes digits and one separator only; what is left empty is refused.
    f.edPorog->setText("");
    f.rbRegistration->setChecked(true);
    f.accept();
    EXPECT_NE(f.result(), QDialog::Accepted);
    // Exactly one refusal, the class's bad_number_text, and the dialog stays unaccepted.
    ASSERT_EQ(f.said.size(), 1);
    EXPECT_EQ(f.said[0], TPorogForm::bad_number_text);
    EXPECT_FALSE(config.porog_po_summe_type);
    EXPECT_DOUBLE_EQ(config.porog_po_summe_value, 0.05);

    // A typed value followed by cancel, or by closing a shown dialog, stores nothing.
    f.edPorog->setText("3");
    f.reject();
    RecordingPorogForm g(config, true);
    g.edPorog->setText("3");
    g.show();
    g.close();  // the window's close box
    EXPECT_NE(g.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(config.porog_po_summe_value, 0.05);
    EXPECT_FALSE(config.porog_po_summe_type);
}

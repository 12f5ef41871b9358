#pragma once
// The load-cell panel's dialogs, one header for the panel and its tests:
// the mode, calibration, alarm and peak dialogs have their own files; the
// data-type choice and the master-mode dialog are here.

#include "panels/common/master_mode_dialog.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_alarm_dialogs.h"
#include "panels/loadcell/panel_1ld_calibration_dialog.h"
#include "panels/loadcell/panel_1ld_dialog_shell.h"
#include "panels/loadcell/panel_1ld_mode_dialog.h"
#include "panels/loadcell/panel_1ld_peak_dialog.h"

#include <QDialog>

class QRadioButton;

namespace orlune {

// 16-bit integer, float or 32-bit integer reading; Apply takes the choice,
// Cancel, Escape and closing leave it. Nothing is written to the module.
class DataTypeDialog1ld : public QDialog {
    Q_OBJECT
public:
    explicit DataTypeDialog1ld(QWidget *parent, int data_type = 2);

    int data_type = 2;
    QRadioButton *rb_int16 = nullptr;
    QRadioButton *rb_int = nullptr;
    QRadioButton *rb_float = nullptr;

public Q_SLOTS:
    void _on_apply();
};

// The master-mode block HR 790-793, one channel.
class MasterModeConfigDialog1ld : public MasterModeConfigDialog {
    Q_OBJECT
public:
    explicit MasterModeConfigDialog1ld(Ch1ldPanel *panel);

    Ch1ldPanel *panel = nullptr;
};

} // namespace orlune

#pragma once
// The load-cell calibration dialog: tare, and the gain from a known weight
// over the live reading, through the panel's worker requests.

#include "modbus/comm_failure.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"
#include "panels/loadcell/panel_1ld_dialog_shell.h"

#include <QList>
#include <QString>

#include <optional>

class QLineEdit;

namespace orlune {

// Tare, and the gain from a known weight over the live reading.
class LoadcellCalibrationDialog1ld : public Dialog1ld {
    Q_OBJECT
public:
    static constexpr int STATUS_MS = 5000;

    explicit LoadcellCalibrationDialog1ld(Ch1ldPanel *parent_panel);

    // Every gain or tare result of the panel's worker comes here while the
    // panel holds the dialog. A good one has the gain read again; a good
    // gain write (`gain_write`) leaves the field to the module's value.
    bool handle_calibration_write_result(bool ok, const QString &msg, bool gain_write = false);
    static QString initial_result_text();

    QLineEdit *_raw_adc_edit = nullptr;
    QLineEdit *_weight_edit = nullptr;
    QLabel *_calc_result_lbl = nullptr;
    QLineEdit *_gain_edit = nullptr;
    QPushButton *tare_btn = nullptr;
    QPushButton *calc_btn = nullptr;
    QPushButton *apply_btn = nullptr;
    QPushButton *write_btn = nullptr;
    std::optional<double> _calculated_gain;
    // The module the last gain write went to, until its answer.
    std::optional<quint64> _gain_write_epoch;
    // The read-back owed to a good write or tare.
    ReadBackNote _read_back;

public Q_SLOTS:
    // The Read button.
    void _read_clicked();
    void _apply_gains(const QList<double> &gain_values);
    // The module answered the read of the gain without it (a refusal, an
    // answer that is not valid: `kind`): a gain this showing read, or a
    // write the module took, stays shown and known; one never read shows
    // unknown and Write sends nothing until a gain is typed, applied or read.
    void _show_refused(int block, const QString &message, orlune::CommFailureKind kind);
    // The read of the gain went unanswered: the gain stays as it was.
    void _show_unanswered_block(int block, const QString &message);
    void _update_live_value();
    void _on_tare_clicked();
    // True when the gain was handed to the worker.
    bool _write_gain();
    bool _calculate();
    void _apply_to_gain_field();

protected:
    QList<QMetaObject::Connection> _connect_panel() override;
    void _read_on_show() override;
    void _begin_new_showing() override;

private:
    void _build_ui();
};

} // namespace orlune

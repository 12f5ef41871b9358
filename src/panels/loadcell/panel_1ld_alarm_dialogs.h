#pragma once
// The load-cell alarm dialogs: the alarm mode and limits, and the latched
// alarm with its counter, through the panel's worker requests.

#include "modbus/comm_failure.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialog_shell.h"

#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QLineEdit;

namespace orlune {

// Alarm mode and limits of the one channel.
class AlarmConfigDialog1ld : public Dialog1ld {
    Q_OBJECT
public:
    static constexpr int STATUS_MS = 3000;
    static QString _HEADER_BLUE();

    explicit AlarmConfigDialog1ld(Ch1ldPanel *panel);

    QComboBox *mode_combo = nullptr;
    QLineEdit *min_edit = nullptr;
    QLineEdit *max_edit = nullptr;
    QPushButton *write_btn = nullptr;
    // The module the last write went to, until its answer.
    std::optional<quint64> _write_epoch;
    // No write of these is read back; a read's line is the one form all
    // the load-cell dialogs share.
    ReadBackNote _read_back;

    // The worker's answer to the write (the panel hands every one on).
    void handle_write_result(bool ok);

public Q_SLOTS:
    void _apply_config(const orlune::LoadcellAlarmConfig &cfg);
    // The module answered the read of the alarm settings without them (a
    // refusal, an answer that is not valid: `kind`): what this showing read
    // or the user set stays; a field never read shows unknown, and Write
    // sends nothing while one of the three is neither read nor set.
    void _show_refused(int block, const QString &message, orlune::CommFailureKind kind);
    // The read of the alarm settings went unanswered: the fields stay too.
    void _show_unanswered_block(int block, const QString &message);
    // True when the settings went to the worker.
    bool _write_clicked();

protected:
    QList<QMetaObject::Connection> _connect_panel() override;
    void _read_on_show() override;
    void _begin_new_showing() override;

private:
    void _build_ui();
};

// Latched alarm and alarm counter, with the counter reset. Both are states
// of the module the panel holds: at a change of module they show "--" and
// the dialog, while open, reads the new module once the panel holds it.
class AlarmStatusDialog1ld : public Dialog1ld {
    Q_OBJECT
public:
    static constexpr int STATUS_MS = 3000;
    static constexpr int REREAD_MS = 400;

    explicit AlarmStatusDialog1ld(Ch1ldPanel *panel);

    QLabel *status_lbl_value = nullptr;
    QLabel *counter_lbl_value = nullptr;
    QPushButton *_reset_btn = nullptr;

public Q_SLOTS:
    void _read_clicked();
    void _apply_latched_status(bool status);
    void _apply_counter(qint64 counter);
    // The module answered the read of the latched alarm or the counter
    // without it (the message says how): "--" there.
    void _show_refused(int block, const QString &message);
    // A read of either went unanswered: the values stay as read.
    void _show_unanswered_block(int block, const QString &message);
    void _reset_clicked();

protected:
    QList<QMetaObject::Connection> _connect_panel() override;
    void _read_on_show() override { _read_clicked(); }

private:
    void _build_ui();
    // The two reads of one Read: a silence of both is one silence.
    void _send_reads();
    void _show_unknown();
    bool _press_went_unanswered = false;
};

} // namespace orlune

#pragma once
// Panel of the eight-channel analog input modules: the shared analog-input
// module panel (panels/common/analog_input_module_panel.h) with this
// family's register map, worker and dialogs, its channels in boxes described
// by a group table, a master-mode button and the poll time in the footer.
// The 8-channel 4-20 mA module has one box of eight current inputs; the
// 8-channel V/I module (panel_8ch_vi.h) derives with a current and a
// voltage box.

#include "panels/analog_in/panel_8ch_20ma_map.h"
#include "panels/analog_in/panel_8ch_20ma_worker.h"
#include "panels/common/analog_input_module_panel.h"
#include "panels/common/master_mode_dialog.h"

namespace orlune {

class Ch8_20maPanel : public AnalogInputModulePanel {
    Q_OBJECT
public:
    explicit Ch8_20maPanel(QWidget *parent = nullptr);

    static QString module_title();
    static QList<AiChannelGroup> channel_groups_20ma();

    DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float) override;
    AlarmConfigDialog *make_alarm_config_dialog() override;
    // A failed write's box is titled like the alarm dialog's write button
    // (the V/I module, one of the family, keeps the same short title).
    QString write_failed_box_title() const override { return ai::write_caption(); }

    Ai8_20maWorker *ai_worker() const { return qobject_cast<Ai8_20maWorker *>(worker()); }

protected:
    // A module of the family: its uid, title and channel groups (which
    // together cover channels 0-7 in order).
    Ch8_20maPanel(int module_uid, const QString &title, const QList<AiChannelGroup> &groups, QWidget *parent);

    AnalogInputWorker *make_ai_worker() override { return make_worker(); }
    // The worker of this module (the V/I panel makes its own).
    virtual Ai8_20maWorker *make_worker() const { return new Ai8_20maWorker; }
    MasterModeConfigDialog *make_master_mode_dialog() override;
    bool _timing_label_visible() const override { return true; }
};

} // namespace orlune

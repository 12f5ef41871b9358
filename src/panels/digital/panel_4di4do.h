#pragma once
// The panel of the four-input four-relay module (4DI/4DO): live states of
// DI1-DI4, the mode, speed or count of the counting inputs DI1 and DI2 (the
// digital-input mixin: mode dialogs, counter reset, latched-input dialog),
// four relay buttons with all on / all off, the relays' ON/OFF delays
// through the shared delay dialog, and the communication settings.
//
// Link rules: the first worker error of an outage stops the poll and detail
// timers, shows the error look, disables the relay buttons and shows the
// input states unknown until the next ones; every worker
// error reaches the host as comm_lost. The worker's recovery only marks the
// panel connected again; comm_ok comes from attach and refresh alone. An
// attach detaches a connected panel first; during an outage it keeps the
// running worker and the relay buttons as the outage left them.
//
// A relay status sets all four buttons and enables them: a relay missing
// from a short status shows off.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/output_module_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_4di4do_map.h"
#include "panels/digital/panel_4di4do_worker.h"

#include <QList>
#include <QMap>

#include <QPair>

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace orlune {

class Dido4Panel : public OutputModulePanel<DigitalPanelBase>, public digital_input_panel {
    Q_OBJECT
public:
    explicit Dido4Panel(QWidget *parent = nullptr);
    ~Dido4Panel() override;

    int module_uid() const override { return dido4::MODULE_UID; }
    static QString module_title();
    // The relays as this module's traits have them.
    static OutputPanelTraits relay_traits();

    // ChannelHostPanel
    QHash<QString, int> panel_register_map() const override;
    QVariant digital_input_count() const override { return di_length; }
    QVariant latch_count() const override { return di_length; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

    const int di_length = dido4::DI_LENGTH;

Q_SIGNALS:
    void io_updated();

protected:
    // For a module built on this one: the page is left to the subclass,
    // which calls build_ui() once its own parts exist.
    Dido4Panel(QWidget *parent, const QString &title, bool build_page, OutputPanelTraits traits);
    // The page. With `output_side`, the inputs stand above an output group
    // whose buttons have `output_side` to their right, and the configuration
    // buttons run in `config_columns` columns; without, the classic page.
    void build_ui(QLayout *output_side = nullptr, int config_columns = 4);
    // Extra configuration buttons (caption, action), placed before the
    // communication settings button; fill before build_ui().
    QList<QPair<QString, std::function<void()>>> _extra_config_buttons;
    // Title of the output group ("Relays" when empty); set before build_ui().
    QString _outputs_title;
    // The worker a subclass needs.
    virtual Di4DoWorker *make_di4do_worker() { return new Di4DoWorker; }

    PanelWorkerBase *create_worker() override { return make_di4do_worker(); }
    void connect_worker(PanelWorkerBase *worker) override;
    void _before_refresh_restart() override;
    void on_outage_started() override;
    // While the take waits for an answer the inputs show unknown too.
    void show_values_unknown() override;
    void on_output_write_done(int operation, bool ok, const QString &message) override;
    // The delay writes of this module's worker.
    bool is_delay_write(int operation) const override;
    void closeEvent(QCloseEvent *event) override;

private:
    static QString SL_relay_target();
    QGroupBox *input_block();
    QGroupBox *relay_block(QLayout *output_side);
    QLayout *config_buttons(int columns);
    QString _title_text;
};

} // namespace orlune

#pragma once
// What the panels of the digital input modules (2DI, 8DI, 24DI, 48DI) share over
// DigitalPanelBase and the digital-input mixin: the queued requests to their
// DigitalInputWorker, the 2000 ms details timer, the input indicators, the
// link looks (title online, error, offline) and the module's own rules for
// when it tells the host that the link is good. An outage shows every input
// indicator unknown until the next status.
//
// A module panel builds its layout into di_status_labels and the mixin's
// detail labels, and says which worker it runs; everything else is here.
// Everything runs in the GUI thread.

#include "panels/common/digital_input_panel.h"
#include "panels/common/digital_input_worker.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"

#include <QList>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace orlune {

// Per-module rules of the panel side.
struct DiPanelRules {
    // Ask for the counting-input details right at attach and refresh, just
    // after the first status poll, not only at the first details tick.
    bool details_at_attach = true;
    // Emit comm_ok (and io_updated) with every status applied, not only with
    // the first one after an outage.
    bool comm_ok_every_status = false;
    // After a successful write, read the latched states and counters again too.
    bool latches_after_write = false;
    // Response time-out the attach gives the shared client, if any, while
    // the panel is shown: its detach gives the link back the time-out it
    // had before.
    std::optional<double> attach_timeout_s;
    // The first failure of an outage, and a detach, blank the detail labels
    // as well as the indicators. (Every module's outage shows its input
    // indicators unknown until the next status; without this rule the
    // details keep their last readings and a detach leaves both as shown.)
    bool blank_on_outage = false;
    // A short status list leaves the missing inputs off (else they keep
    // their look).
    bool pad_short_status = false;
    // With pad_short_status: the inputs a short answer did not carry are
    // off in `inputs`, but their indicators show them not read
    // (show_input_not_read), never as an input that is off.
    bool short_status_not_read = false;
    // The indicators take the accent colour when on (else the online colour).
    bool accent_on_look = false;

    // The rules of the large modules (24DI, 48DI, 12DI/12DO): details at
    // attach, comm_ok with every status, latches re-read after a write,
    // readouts blanked in an outage.
    static DiPanelRules large_module(bool pad_short_status);
};

// The header and frame sizes of a module's layout.
struct DiFrameLook {
    int main_spacing = 8;
    int main_margin = 10;
    int header_spacing = 6;
    int brand_point_size = 11;
    bool brand_bold = true;
    // Space between the header and what follows it.
    int after_header = 0;
    // The whole page scrolls in a narrow window; false: the main layout
    // sits on the panel itself (a page with a scroll area of its own).
    bool page_scrolls = true;
    // The module's own title look (unset: the theme's).
    PanelStatusBase::TitleLook title = {};
};

class DigitalInputModulePanel : public DigitalPanelBase, public digital_input_panel {
    Q_OBJECT
public:
    static constexpr int DETAIL_POLL_MS = 2000;

    DigitalInputModulePanel(const DiModuleMap &map, const DiPanelRules &rules, QWidget *parent = nullptr);
    ~DigitalInputModulePanel() override;

    const DiModuleMap &module_map() const { return _map; }
    const DiPanelRules &panel_rules() const { return _rules; }

    // ChannelHostPanel
    QHash<QString, int> panel_register_map() const override { return _map.register_map(); }
    QVariant digital_input_count() const override { return di_length; }
    QVariant latch_count() const override { return di_length; }

    // digital_input_panel
    bool _latch_answers_end_poll_outage() const override { return _map.latch_reads_recover; }
    std::optional<QList<int>> di_mode_channels() const override { return _map.counting_channels; }
    std::optional<QList<int>> di_mode_offsets() const override { return _map.counting_offsets; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    void detach_client() override;

    DigitalInputWorker *di_worker() const { return qobject_cast<DigitalInputWorker *>(worker()); }
    // New input states from the status poll.
    void _apply_di_status(const QList<bool> &bits);

    const int di_address;
    const int di_length;
    QList<bool> inputs;
    // Indicator of each input (index from 0), filled by the module's layout.
    QMap<int, QLabel *> di_status_labels;
    QLabel *title_label = nullptr;
    // The group box of the inputs, once the layout made it.
    QGroupBox *input_group = nullptr;
    // Tiled indicators (one labelled cell per input, input n at n - 1) and
    // their grid, for the modules whose layout has them.
    QList<QLabel *> indicators;
    QGridLayout *io_grid = nullptr;
    // The action buttons: one mode button per counting input (by input
    // number; the first two are also the mixin's di1/di2) and settings.
    QMap<int, QPushButton *> di_mode_buttons;
    QPushButton *baudpar_btn = nullptr;

Q_SIGNALS:
    void io_updated();

protected:
    // The module's named worker over its map.
    virtual DigitalInputWorker *create_module_worker() = 0;
    // How one indicator shows its input; default: the on / off cell look.
    virtual void show_input(int index, bool on);
    // An input whose state is not known (the latest status did not carry
    // it, or the link is lost); default: the shared unknown look.
    virtual void show_input_not_read(int index);
    // Detail labels and indicators back to their placeholders.
    virtual void blank_readouts();
    // Every indicator unknown (show_input_not_read), the details as they are.
    void show_inputs_unknown();

    // Layout pieces every module's layout is made of, in one look.
    // The panel's main layout with the brand caption and the title (bound to
    // the title states).
    QVBoxLayout *make_main_layout(const QString &title, const DiFrameLook &look = {});
    void add_header(QVBoxLayout *layout, const QString &title, const DiFrameLook &look = {});
    // The titled group box every input block sits in, with its vertical
    // layout (spacing and margins as given) in *box.
    QGroupBox *make_input_group(QVBoxLayout **box, int spacing, int margin);
    // The group of a small module: legend, one caption and indicator per
    // input, and the four detail cells of the first two counting inputs in
    // two columns beside the first four rows (the mixin's two-counter grid,
    // its details centred in the panel's face).
    QGroupBox *make_detail_column_group();
    QLabel *make_value_label(int min_width, int point_size, int weight);
    // One block per counting input (heading, then the state, per-minute,
    // per-second and counter labels, or per-second before per-minute), two
    // blocks to a row. A wrapping label breaks a long reading in two lines.
    QGridLayout *make_detail_blocks(int label_min_width, bool rpm_first = true, bool wrap = false);
    // The tiles at the left, the detail blocks beside them, both at the top.
    QHBoxLayout *make_tiles_and_details(QGridLayout *tiles, QGridLayout *details, int spacing);
    QLabel *make_heading(const QString &text);
    QPushButton *make_button(QHBoxLayout *row, const QString &caption);
    // Mode, counter-reset, latch and settings buttons; one mode button per
    // counting input, stored in mode_buttons. Up to two counting inputs all
    // sit in one row; with more, the settings button takes a second row of
    // its own, after what `before_settings` adds there (a module's own
    // buttons, made with make_button). No button is narrower than its
    // caption.
    QBoxLayout *make_action_row(const std::function<void(QHBoxLayout *row)> &before_settings = {});
    // A small module's whole page: header (with the module's title look),
    // make_detail_column_group(), action row.
    void build_detail_column_page(const QString &title, const TitleLook &title_look = {});
    // A large module's page: header in the compact look, `after_header` px,
    // `inputs` (stretch 1), then the action row, `before_buttons` px below
    // it; the page scrolls as a whole unless `page_scrolls` is false.
    void build_tiled_page(const QString &title, QWidget *inputs, int main_spacing, int before_buttons,
                          int after_header = 6, bool page_scrolls = true);
    // Every detail label back to its placeholder.
    void blank_details();

    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void _before_refresh_restart() override;
    void _after_refresh_restart() override;
    void on_write_done(int operation, bool ok, const QString &message) override;
    void on_outage_started() override;
    // While the take waits for an answer the inputs show as in an outage.
    void show_values_unknown() override;
    // Named to the host, then the latched-input dialog or the detail labels
    // show the block unknown (digital_input_panel::_on_di_read_refused).
    void on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read) override;
    // What the link told of the inputs' requests (request_unanswered,
    // write_heard), for the dialogs waiting on them.
    virtual void on_request_unanswered(int block, const QString &message) { _on_di_request_unanswered(block, message); }
    virtual void on_write_heard(int operation, bool answered, const QString &message)
    {
        _on_di_write_heard(operation, answered, message);
    }
    void closeEvent(QCloseEvent *event) override;
    // What went out of each write (the worker's write_sent), for the title
    // of its box.
    WritesSent _writes_sent;

private:
    DiModuleMap _map;
    DiPanelRules _rules;
    // The link given the attach's own time-out, and the time-out it had
    // before.
    std::weak_ptr<ModbusClient> _own_timeout_on;
    std::optional<double> _timeout_before;
};

} // namespace orlune

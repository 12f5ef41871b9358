#include "panels/digital/panel_4di4do_pnp.h"

#include "base/constants.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"

#include <QCloseEvent>

namespace orlune {

namespace {

HsoDialogSetup setup_of(const QString &channel)
{
    return HsoDialogSetup::for_channel(*find_hso_channel(pnp4::HSO_CHANNELS(), channel));
}

} // namespace

namespace pnp4 {

Y1HsoConfigDialog::Y1HsoConfigDialog(Dido4PnpPanel *panel)
    : HsoConfigDialog(panel, panel->hso_block(), setup_of(QStringLiteral("Y1")))
{
}
Y2HsoConfigDialog::Y2HsoConfigDialog(Dido4PnpPanel *panel)
    : HsoConfigDialog(panel, panel->hso_block(), setup_of(QStringLiteral("Y2")))
{
}
Y3HsoConfigDialog::Y3HsoConfigDialog(Dido4PnpPanel *panel)
    : HsoConfigDialog(panel, panel->hso_block(), setup_of(QStringLiteral("Y3")))
{
}

} // namespace pnp4

QString Dido4PnpPanel::module_title() { return SL("4DI/4DO PNP Module"); }

namespace {
OutputPanelTraits pnp_relay_traits()
{
    OutputPanelTraits t = Dido4Panel::relay_traits();
    // Unlike the relay module, a detach closes the delay and latched-input
    // dialogs (with the high-speed dialogs).
    t.detach_closes_dialogs = true;
    return t;
}
} // namespace

Dido4PnpPanel::Dido4PnpPanel(QWidget *parent) : Dido4Panel(parent, module_title(), false, pnp_relay_traits())
{
    qRegisterMetaType<QList<HsoStatus>>();
    _hso = new HsoOutputBlock(this, pnp4::HSO_CHANNELS(), {}, [this](const QString &ch) -> HsoConfigDialog * {
            if (ch == QStringLiteral("Y1"))
                return new pnp4::Y1HsoConfigDialog(this);
            if (ch == QStringLiteral("Y2"))
                return new pnp4::Y2HsoConfigDialog(this);
            if (ch == QStringLiteral("Y3"))
                return new pnp4::Y3HsoConfigDialog(this);
            return nullptr;
        });
    for (const HsoChannelEntry &ch : pnp4::HSO_CHANNELS()) {
        const QString name = ch.name;
        _extra_config_buttons.append(
            {SL("%1 high-speed output\nmode %2, duty %3").arg(ch.name, ch.mode_reg_text(), ch.duty_reg_text()),
             [this, name] { _open_hso_dialog_for(name); }});
    }
    set_hso_table(_hso);
    _outputs_title = SL("Outputs");
    build_ui(_hso->build_column(this), 4);
}

Dido4PnpPanel::~Dido4PnpPanel()
{
    stop_all_timers();
}

// ---------------------------------------------------------------- worker wiring

Di4DoWorker *Dido4PnpPanel::make_di4do_worker()
{
    auto *w = new Di4DoPnpWorker;
    _hso_in_flight = std::make_shared<std::atomic_bool>(false);
    w->set_hso_flag(_hso_in_flight);
    return w;
}

void Dido4PnpPanel::connect_worker(PanelWorkerBase *base)
{
    Dido4Panel::connect_worker(base);
    auto *w = static_cast<Di4DoPnpWorker *>(base);
    connect(this, &Dido4PnpPanel::_sig_poll_hso_status, w, &Di4DoPnpWorker::poll_hso_status, Qt::QueuedConnection);
    // The output side's table: a pass of an earlier session never reaches
    // the rows, nor one that arrives while detached or in an outage.
    connect_hso_status(w);
}

void Dido4PnpPanel::_emit_poll_details()
{
    // Details, then the high-speed status, each with its own in-flight flag
    // so neither piles up behind a long write.
    digital_input_panel::_emit_poll_details();
    if (worker_live() && link_up() && claim_in_flight(_hso_in_flight))
        Q_EMIT _sig_poll_hso_status();
}

// ---------------------------------------------------------------- link

void Dido4PnpPanel::detach_client()
{
    Dido4Panel::detach_client();
    _hso->close_dialogs();
    _hso->reset();
}

void Dido4PnpPanel::on_outage_started()
{
    // The inputs show unknown until the next states (the 4DI/4DO's rule);
    // the high-speed outputs' values stay as read.
    Dido4Panel::on_outage_started();
    _hso->disable_enable_buttons();
}

void Dido4PnpPanel::show_values_unknown()
{
    Dido4Panel::show_values_unknown();
    _hso->reset();
}

void Dido4PnpPanel::show_values_held()
{
    Dido4Panel::show_values_held();
    _hso->disable_enable_buttons();
}

void Dido4PnpPanel::closeEvent(QCloseEvent *event)
{
    _hso->close_dialogs();
    Dido4Panel::closeEvent(event);
}

} // namespace orlune

/*
 * Runs the output side of a module panel: clicks on output buttons become request signals for the
 * worker, and the worker's answers repaint the buttons, the count and the delay dialog. Two flags
 * of the base, connected and _comm_down, decide what may be sent, and the traits record picks how
 * an outage starts, looks and ends. The states last read are kept in coils apart from what the
 * buttons show, so an outage or a new take can change the look without losing them. A page builds
 * its group first, then its grid, before the first attach.
 */
#include "panels/common/output_module_panel.h"

#include "core/message_box.h"
#include "core/register_refs.h"
#include "core/scramble.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/digital_input_module_panel.h"
#include "panels/common/high_speed_output_block.h"
#include "panels/common/output_module_worker.h"
#include "panels/common/relay_delay_block.h"
#include "panels/common/relay_switch.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <type_traits>

namespace orlune {

// What is not set here keeps the record's defaults, among them has_delays, Link::StatusEndsOutage
// and no caption function. A module that differs changes the returned record before handing it to
// its panel.
OutputPanelTraits OutputPanelTraits::relay_outputs(int count, int on_addr, int off_addr)
{
    OutputPanelTraits t;
    t.count = count;
    t.on_delay_addr = on_addr;
    t.off_delay_addr = off_addr;
    t.delay_target_name = SL("Relay");
    t.delay_channel_prefix = SL("DO");
    return t;
}

// ---------------------------------------------------------------- host protocol

template <class Base>
void OutputModulePanel<Base>::attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms)
{
    // The base goes first because the calls below test the state it leaves: take_good() decides on
    // the buttons, and the delay read is dropped unless connected is set.
    Base::attach_client(std::move(client), unit_id, mode, poll_ms);
    // A take the module has not answered yet leaves them as its doubt shows
    // them: the first status enables them, with the states it read.
    if (this->take_good())
        set_outputs_enabled(true);
    // The states and the delays need not wait for the first tick.
    this->_request_poll();
    request_relay_delay_refresh();
}

template <class Base>
bool OutputModulePanel<Base>::refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                                             const QVariant &poll_ms)
{
    // The base hands the worker (rebuilt when it was stopped) the new client
    // and unit id before it polls.
    if (!Base::refresh_values(std::move(client), unit_id, mode, poll_ms))
        return false;
    // Reached only when the base accepted the refresh, so a refused one asks for no delays. By
    // default the flag is off and a refresh leaves the delays alone.
    if (_out.refresh_reads_delays)
        request_relay_delay_refresh();
    return true;
}

template <class Base>
void OutputModulePanel<Base>::detach_client()
{
    // The outputs are locked while the panel still has its worker, which detach_outputs() asks to
    // stop; the base lets go of the link after that. The high-speed table is blanked last, once
    // its dialogs are closed.
    detach_outputs();
    Base::detach_client();
    if (_hso_table) {
        _hso_table->close_dialogs();
        _hso_table->reset();
    }
}

template <class Base>
void OutputModulePanel<Base>::closeEvent(QCloseEvent *event)
{
    // The choice is made at compile time. A panel directly on DigitalPanelBase passes its own
    // closing step, which takes the delay dialog along; the digital-input base has a closeEvent()
    // of its own that is used as it is.
    if constexpr (std::is_same_v<Base, DigitalPanelBase>)
        this->close_panel(event, [this] { close_alarm_delay_dialog(); });
    else
        Base::closeEvent(event);
}

template <class Base>
QString OutputModulePanel<Base>::active_text(const QString &count) const
{
    // The first arg() call fills %1 and %2 together and the second fills %3. With no active_word,
    // 3 outputs on out of 8 read "Outputs on: 3 / 8"; the count comes in as text so that "--" can
    // stand in its place.
    return SL("%1: %2 / %3").arg(_out.active_word.isEmpty() ? SL("Outputs on") : _out.active_word, count).arg(_out.count);
}

template <class Base>
void OutputModulePanel<Base>::update_active()
{
    // A page without a status bar has no label, and the count is then skipped. The number comes
    // from coils, not from the buttons, so a click does not move it before a status confirms the
    // switch.
    if (active_label)
        active_label->setText(active_text(QString::number(coils.count(true))));
}

template <class Base>
void OutputModulePanel<Base>::show_active_unknown()
{
    if (active_label)
        active_label->setText(active_text(SL("--")));
}

// ---------------------------------------------------------------- page pieces

template <class Base>
QVBoxLayout *OutputModulePanel<Base>::build_page_header(const QString &title,
                                                        const PanelStatusBase::TitleLook &title_look)
{
    // Installs the layout on the panel itself. A widget takes one layout, so a page calls this
    // once and adds its other pieces to the layout returned.
    auto *main = new QVBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(8, 8, 8, 8);
    this->set_title_look(title_look);
    this->title_label = this->add_title_header(main, title, {4, _out.brand_point_size, _out.brand_bold});
    return main;
}

template <class Base>
QVBoxLayout *OutputModulePanel<Base>::build_output_group(const QString &caption, int spacing,
                                                        const DigitalPanelBase::LegendSizes &legend,
                                                        int all_row_spacing)
{
    output_group = new QGroupBox(caption, this);
    output_group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(output_group);
    layout->setSpacing(spacing);
    this->add_binary_legend_row(layout, legend);
    auto *row = new QHBoxLayout;
    row->setSpacing(all_row_spacing);
    all_on_btn = new QPushButton(SL("All ON"), output_group);
    all_off_btn = new QPushButton(SL("All OFF"), output_group);
    for (QPushButton *b : {all_on_btn, all_off_btn}) {
        b->setMinimumWidth(100);
        row->addWidget(b);
    }
    QObject::connect(all_on_btn, &QPushButton::clicked, this, [this] { all_on(); });
    QObject::connect(all_off_btn, &QPushButton::clicked, this, [this] { all_off(); });
    row->addStretch();
    layout->addLayout(row);
    // Created without a parent and not yet placed: the panel has to add it to the returned layout,
    // which gives it an owner and puts the buttons on the page. fill_output_grid() needs both this
    // grid and output_group to exist.
    io_grid = new QGridLayout;
    io_grid->setSpacing(6);
    return layout;
}

template <class Base>
void OutputModulePanel<Base>::fill_output_grid(const std::function<Cell(int)> &cell,
                                               const std::function<QString(int)> &caption,
                                               const std::function<QString(int)> &tooltip, QSize size,
                                               int point_size)
{
    // A second call replaces the buttons. deleteLater() leaves the old ones alive until the event
    // loop runs again, so the list is emptied at once and no later repaint reaches them. The
    // states start again as all off, one for each output.
    for (QPushButton *b : std::as_const(buttons))
        b->deleteLater();
    buttons.clear();
    coils = QList<bool>(_out.count, false);
    const PanelTheme &t = theme();
    const QString style = SL("QPushButton { background-color: %1; color: %2; border: 1px solid #b8c2cc;"
                             " border-radius: 6px; }"
                             " QPushButton:checked { background-color: %3; color: white; border: 1px solid %3; }"
                             " QPushButton:disabled { color: #9aa5b1; }"
                             " QPushButton:checked:disabled { background-color: #8fa9d6; color: #eef2f7;"
                             " border: 1px solid #8fa9d6; }")
                              .arg(t.INPUT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR);
    for (int i = 0; i < _out.count; ++i) {
        // The traits' caption function wins over the caption argument and is given no state, since
        // nothing has been read for the new button yet.
        auto *b = new QPushButton(_out.caption ? _out.caption(i, std::nullopt) : caption(i), output_group);
        b->setCheckable(true);
        // A grid built before the first attach starts locked; a good take or the first status
        // unlocks it.
        b->setEnabled(link_up());
        b->setFixedSize(size);
        b->setFont(QFont(dic::dialog_font_family(), point_size, QFont::Bold));
        b->setStyleSheet(style);
        b->setToolTip(tooltip(i));
        // clicked comes from the user's press, while setChecked() emits toggled, so repainting a
        // button from a status cannot send a write back to the module. The index is captured by
        // value and stays tied to this button.
        QObject::connect(b, &QPushButton::clicked, this, [this, i](bool checked) { write_point(i, checked); });
        const Cell c = cell(i);
        io_grid->addWidget(b, c.row, c.column, c.align);
        buttons.append(b);
    }
}

template <class Base>
QPushButton *OutputModulePanel<Base>::make_relay_delay_button(const QString &word, bool short_refs)
{
    // Both ranges are inclusive, hence the minus one. With 8 outputs and the default addresses 400
    // and 450, the ON range runs from HOLDING_REF_BASE + 400 to + 407 and the OFF range from + 450
    // to + 457.
    const int on = HOLDING_REF_BASE + _out.on_delay_addr;
    const int off = HOLDING_REF_BASE + _out.off_delay_addr;
    relay_delay_btn = new QPushButton((short_refs ? SL("%1 ON/OFF delays\n%2-%3, %4-%5")
                                                  : SL("%1 ON/OFF delays\nON %2-%3, OFF %4-%5"))
                                          .arg(word.isEmpty() ? SL("Relay") : word)
                                          .arg(on)
                                          .arg(on + _out.count - 1)
                                          .arg(off)
                                          .arg(off + _out.count - 1),
                                      this);
    relay_delay_btn->setFixedHeight(52);
    relay_delay_btn->setCursor(Qt::PointingHandCursor);
    QObject::connect(relay_delay_btn, &QPushButton::clicked, this, [this] { _open_relay_delay_dialog(); });
    return relay_delay_btn;
}

template <class Base>
QPushButton *OutputModulePanel<Base>::make_settings_button(const QString &caption)
{
    // The button is a member of a base that depends on the template parameter, so it must be named
    // through this->; a bare name would not be looked up there.
    this->baudpar_btn = new QPushButton(caption, this);
    this->baudpar_btn->setCursor(Qt::PointingHandCursor);
    QObject::connect(this->baudpar_btn, &QPushButton::clicked, this, [this] { this->_show_baud_parity_dialog(); });
    return this->baudpar_btn;
}

template <class Base>
QFrame *OutputModulePanel<Base>::build_status_bar(int spacing, int margin, QWidget *extra)
{
    auto *frame = new QFrame(this);
    auto *row = new QHBoxLayout(frame);
    row->setSpacing(spacing);
    // Zero is a real margin and is applied; a negative value skips the call.
    if (margin >= 0)
        row->setContentsMargins(margin, margin, margin, margin);
    const QFont font(dic::dialog_font_family(), 14, QFont::Bold);
    this->timing_label = new QLabel(frame);
    this->timing_label->setFont(font);
    this->reset_timing_label(this->timing_label);
    this->timing_label->setFixedHeight(45);
    active_label = new QLabel(frame);
    active_label->setFont(font);
    this->style_active_label(active_label);
    active_label->setFixedHeight(45);
    // Nothing has been read when the bar is built, so the count starts as "--" rather than as a
    // zero that would look like a reading.
    show_active_unknown();
    row->addWidget(this->timing_label);
    row->addWidget(active_label);
    if (extra) {
        // From here the frame owns the extra widget and deletes it with itself.
        extra->setParent(frame);
        row->addWidget(extra);
    }
    row->addStretch(1);
    return frame;
}

// ---------------------------------------------------------------- outputs

template <class Base>
void OutputModulePanel<Base>::write_point(int index, bool state)
{
    // In an outage or while detached the request ends here, before the caption changes. Otherwise
    // the button and its caption run ahead of the module, while coils keeps the old state until a
    // status arrives.
    if (!link_up())
        return;
    // The click has already toggled the button; its caption follows it
    // until the read-back confirms or corrects it.
    if (_out.caption && index >= 0 && index < buttons.size())
        buttons[index]->setText(_out.caption(index, state));
    Q_EMIT _requests->_sig_write_one(index, state);
}

template <class Base>
void OutputModulePanel<Base>::all_on()
{
    // No button is touched here: the new states show when the next output status is applied, so a
    // batch that fails leaves nothing to put back.
    if (link_up())
        Q_EMIT _requests->_sig_write_all(true);
}

template <class Base>
void OutputModulePanel<Base>::all_off()
{
    if (link_up())
        Q_EMIT _requests->_sig_write_all(false);
}

template <class Base>
void OutputModulePanel<Base>::set_output_button(int index, bool state, bool enabled)
{
    // The index is not checked, so a caller must stay within the button list, as the loops in this
    // class do.
    QPushButton *b = buttons[index];
    const bool blocked = b->blockSignals(true);
    b->setChecked(state);
    if (_out.caption)
        b->setText(_out.caption(index, state));
    b->setEnabled(enabled);
    // Puts back the blocking found on entry instead of switching it off, so a caller that had
    // blocked the button's signals itself still has them blocked afterwards.
    b->blockSignals(blocked);
}

template <class Base>
void OutputModulePanel<Base>::set_output_buttons(const QList<bool> &states, bool enabled)
{
    // The size test comes before the access, so a short list is allowed and an empty one shows all
    // outputs off. coils is not changed here.
    for (int i = 0; i < buttons.size(); ++i)
        set_output_button(i, i < states.size() && states[i], enabled);
}

template <class Base>
void OutputModulePanel<Base>::set_outputs_enabled(bool enabled)
{
    for (QPushButton *b : std::as_const(buttons))
        b->setEnabled(enabled);
}

template <class Base>
void OutputModulePanel<Base>::_apply_status(const QList<bool> &bits)
{
    switch (_out.link) {
    case OutputPanelTraits::Link::StatusEndsOutage:
        // The client is tested too, so a status cannot mark a panel connected that holds no link.
        // comm_ok goes out for the status whether or not an outage was open.
        if (this->_comm_down && this->client) {
            this->_comm_down = false;
            this->connected = true;
        }
        Q_EMIT this->comm_ok();
        break;
    case OutputPanelTraits::Link::RulesStatusOk:
        if (!this->end_outage_on_data())
            Q_EMIT this->comm_ok();
        break;
    case OutputPanelTraits::Link::Rules:
        // A status after a detach or during an outage changes nothing.
        if (!this->connected)
            return;
        break;
    }
    // A short answer changes only the outputs it covers, unless the module
    // shows the others off (see pad_short_status).
    coils = bits.mid(0, _out.count);
    // A real reading now stands behind the buttons, so an outage that starts after this may keep
    // showing it.
    _states_unknown = false;
    if (_out.pad_short_status)
        while (coils.size() < _out.count)
            coils.append(false);
    for (int i = 0; i < coils.size() && i < buttons.size(); ++i)
        set_output_button(i, coils[i], true);
    // Under Link::Rules the status label is left to the link rules, and io_updated() is not sent.
    if (_out.link != OutputPanelTraits::Link::Rules) {
        Q_EMIT _requests->io_updated();
        this->set_online_status(this->status_label, this->unit_id);
    }
    // Called after coils is complete, because the default handler counts the entries that are
    // true.
    on_outputs_changed();
}

template <class Base>
void OutputModulePanel<Base>::_on_write_failed(int index, bool requested_state)
{
    // A failure that names no button on this page is dropped.
    if (index < 0 || index >= buttons.size())
        return;
    // The click toggled the button; the module did not follow.
    QPushButton *b = buttons[index];
    const bool blocked = b->blockSignals(true);
    // The opposite of what was asked is the state before the click: a refused switch to on sets
    // the button off again. coils was not changed by the click and needs no correction, and the
    // enabled flag stays as it is.
    b->setChecked(!requested_state);
    if (_out.caption)
        b->setText(_out.caption(index, !requested_state));
    b->blockSignals(blocked);
}

template <class Base>
void OutputModulePanel<Base>::_on_switch_failed(const QString &message, bool went_out)
{
    // The window's lines follow the link, which the next answered status
    // may bring back at once: the switch's own outcome stands apart, titled
    // as not sent where it never went out.
    tell_switch_failed(this, message, went_out ? WriteWentOut::Some : WriteWentOut::Nothing);
}

template <class Base>
void OutputModulePanel<Base>::detach_outputs()
{
    // A step under way ends before its next request instead of holding a
    // link this panel no longer owns; a delay batch that has begun ends as
    // the module's delay rules say (by default it runs to its end, so the
    // module never keeps half of the new delays).
    if (PanelWorkerBase *w = this->_worker_object())
        w->request_stop();
    if (_out.detach_closes_dialogs) {
        // The cast finds the input mixin on a combined panel, where the latched-input dialog
        // closes along with the delay dialog. On a panel without inputs it gives null and the
        // delay dialog closes alone.
        if (auto *inputs = dynamic_cast<digital_input_panel *>(this))
            close_delay_and_latch_dialogs(*inputs, *this);
        else
            close_alarm_delay_dialog();
    }
    // Unlike an outage, a detach forgets the states: the buttons show off, coils becomes all false
    // and the count reads 0 rather than "--", unless a panel overrides on_outputs_changed().
    set_output_buttons({}, false);
    coils = QList<bool>(_out.count, false);
    _states_unknown = false;
    on_outputs_changed();
}

template <class Base>
void OutputModulePanel<Base>::output_outage(const QString &message)
{
    this->_comm_down = true;
    // With connected cleared the panel's own delay requests stop as well as the switching. The
    // client is kept, so requests of the delay dialog still go out, and a later status can bring
    // the panel back.
    this->connected = false;
    this->_safe_stop_timer(this->_polling_timer());
    // States of an earlier take are no word of the module's: where the take
    // read none, the buttons keep showing none.
    if (_states_unknown)
        _show_states_unknown();
    else
        set_output_buttons(_out.outage_keeps_states ? coils : QList<bool>{}, false);
    // Whatever the buttons keep, nothing says the module still holds it.
    show_active_unknown();
    this->set_error_status(this->status_label, this->unit_id);
    on_output_outage();
    Q_EMIT this->comm_lost(message.trimmed().isEmpty() ? this->comm_lost_fallback_text() : message);
}

template <class Base>
void OutputModulePanel<Base>::on_comm_error(const QString &message)
{
    if (_out.link == OutputPanelTraits::Link::StatusEndsOutage)
        output_outage(message);
    else
        Base::on_comm_error(message);
}

template <class Base>
void OutputModulePanel<Base>::on_comm_recovered()
{
    // Where the status ends outages, the output status that ends this one
    // brings the panel back and tells the host.
    if (_out.link != OutputPanelTraits::Link::StatusEndsOutage)
        Base::on_comm_recovered();
}

template <class Base>
void OutputModulePanel<Base>::on_outage_started()
{
    Base::on_outage_started();
    // The buttons keep the last states read but take no clicks.
    set_outputs_enabled(false);
    show_active_unknown();
}

template <class Base>
void OutputModulePanel<Base>::_show_states_unknown()
{
    // Read by output_outage(): an outage that begins before the first status of the new take must
    // not bring back the states still held in coils.
    _states_unknown = true;
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton *b = buttons[i];
        const bool blocked = b->blockSignals(true);
        b->setChecked(false);
        // No state is passed, which lets the caption differ from that of an output known to be
        // off; the unchecked button alone would look the same.
        if (_out.caption)
            b->setText(_out.caption(i, std::nullopt));
        b->setEnabled(false);
        b->blockSignals(blocked);
    }
}

template <class Base>
void OutputModulePanel<Base>::show_values_unknown()
{
    Base::show_values_unknown();
    _show_states_unknown();
    show_active_unknown();
    // The high-speed table shows no value and no enable button of an
    // earlier take either.
    if (_hso_table)
        _hso_table->reset();
}

template <class Base>
void OutputModulePanel<Base>::show_values_held()
{
    // Only the enabled flag changes, so the checked look and the captions stay.
    set_outputs_enabled(false);
    // The count stays as it stands with the states it counts: the last
    // one read while connected, unknown in an outage.
    if (_hso_table)
        _hso_table->disable_enable_buttons();
    show_inputs_while_held();
}

template <class Base>
void OutputModulePanel<Base>::show_inputs_while_held()
{
    if constexpr (std::is_base_of_v<DigitalInputModulePanel, Base>)
        Base::show_values_unknown();
    else if (auto *inputs = dynamic_cast<digital_input_panel *>(this))
        inputs->show_di_states_unknown();
}

template <class Base>
void OutputModulePanel<Base>::on_write_done(int operation, bool ok, const QString &message)
{
    // Other operations skip the dialog but still reach on_output_write_done(), so a panel with
    // writes of its own overrides that method to sort them by operation.
    if (is_delay_write(operation))
        publish_alarm_delays_written(ok, message);
    on_output_write_done(operation, ok, message);
}

template <class Base>
void OutputModulePanel<Base>::on_output_write_done(int operation, bool ok, const QString &message)
{
    // What went out of this operation is fetched by its number and later picks the title of the
    // warning box.
    _on_write_done(ok, message, this->_writes_sent.take(operation));
}

template <class Base>
bool OutputModulePanel<Base>::is_delay_write(int operation) const
{
    return operation == OutputModuleWorker::OpWriteRelayDelays || operation == OutputModuleWorker::OpWriteRelayDelaySingle;
}

template <class Base>
void OutputModulePanel<Base>::on_request_unanswered(int block, const QString &message)
{
    // The delay block belongs to the output side on both bases, so it is handled first and not
    // passed on. Other blocks go to the input side, through the base or the mixin; on a panel
    // without inputs nothing more happens.
    if (block == RelayDelayBlock::READ_TAG) {
        RelayDelayBlock::heard_by_panel(*this, *this, false, message);
        publish_alarm_delays_unanswered(message);
        return;
    }
    if constexpr (std::is_base_of_v<DigitalInputModulePanel, Base>)
        Base::on_request_unanswered(block, message);
    else if (auto *inputs = dynamic_cast<digital_input_panel *>(this))
        inputs->_on_di_request_unanswered(block, message);
}

template <class Base>
void OutputModulePanel<Base>::on_write_heard(int operation, bool answered, const QString &message)
{
    if (is_delay_write(operation)) {
        publish_alarm_delay_write_heard(answered, message);
        // Stops here so that the input side does not also hear of a delay write.
        return;
    }
    if constexpr (std::is_base_of_v<DigitalInputModulePanel, Base>)
        Base::on_write_heard(operation, answered, message);
    else if (auto *inputs = dynamic_cast<digital_input_panel *>(this))
        inputs->_on_di_write_heard(operation, answered, message);
}

template <class Base>
void OutputModulePanel<Base>::on_writes_gone(AttachmentEnd why)
{
    Base::on_writes_gone(why);
    publish_alarm_delay_writes_gone();
}

template <class Base>
void OutputModulePanel<Base>::on_read_refused(int block, const QString &message, CommFailureKind kind,
                                              const QString &read)
{
    // A panel on the digital-input module base has its inputs' blocks
    // handled there.
    Base::on_read_refused(block, message, kind, read);
    // Limited to the plain base, since a panel on the digital-input base has had this block
    // handled by the call above and would take it twice.
    if constexpr (std::is_same_v<Base, DigitalPanelBase>)
        if (auto *inputs = dynamic_cast<digital_input_panel *>(this))
            inputs->_on_di_read_refused(block, message);
    if (block != RelayDelayBlock::READ_TAG)
        return;
    // Not the last good read, nor zeros: nothing is known of the delays.
    relay_delay_config.clear();
    // A refusal is still an answer from the module, so it is passed as heard, just as a good read
    // is; an unanswered read passes false with its message.
    RelayDelayBlock::heard_by_panel(*this, *this, true);
    publish_alarm_delays_refused(message);
}

// ---------------------------------------------------------------- delays

template <class Base>
void OutputModulePanel<Base>::request_relay_delay_refresh()
{
    if (_out.has_delays && this->connected)
        Q_EMIT _requests->_sig_read_relay_delay();
}

template <class Base>
void OutputModulePanel<Base>::request_relay_delay_write(const QList<ChannelDelay> &configs)
{
    // Stricter than the dialog's request_alarm_delay_write(), which needs a client but not a live
    // connection. In an outage taken by output_outage() this one sends nothing while the dialog's
    // request goes out.
    if (_out.has_delays && this->connected)
        _send_delay_write(configs);
}

template <class Base>
void OutputModulePanel<Base>::_send_delay_write(const QList<ChannelDelay> &configs)
{
    // The write is sent before the timer starts, so its request is ahead of the read-back.
    Q_EMIT _requests->_sig_write_relay_delay(configs);
    // The read queues behind the batch in the worker thread. Like a poll it
    // rests when its time comes in an outage or after a detach.
    if (_out.reread_after_every_delay_batch)
        QTimer::singleShot(300, this, [this] {
            if (_out.has_delays && link_up())
                Q_EMIT _requests->_sig_reread_relay_delay();
        });
}

template <class Base>
void OutputModulePanel<Base>::request_relay_delay_write_single(int channel_index, int on_delay, int off_delay)
{
    if (_out.has_delays && this->connected)
        Q_EMIT _requests->_sig_write_relay_delay_single(channel_index, on_delay, off_delay);
}

template <class Base>
void OutputModulePanel<Base>::request_alarm_delay_refresh()
{
    // The guard asks for delays and a client, not for connected, so the dialog can try again
    // during an outage.
    if (alarm_delay_requests_go_out())
        Q_EMIT _requests->_sig_read_relay_delay();
}

template <class Base>
void OutputModulePanel<Base>::request_alarm_delay_write(const QList<ChannelDelay> &configs)
{
    if (alarm_delay_requests_go_out())
        _send_delay_write(configs);
}

template <class Base>
void OutputModulePanel<Base>::request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay)
{
    if (alarm_delay_requests_go_out())
        Q_EMIT _requests->_sig_write_relay_delay_single(channel_index, on_delay, off_delay);
}

template <class Base>
void OutputModulePanel<Base>::_open_relay_delay_dialog()
{
    // The outage is passed on only where the traits ask for a live link; connected is checked on
    // all panels. The precheck has the say, and on false no dialog opens.
    if (!dialog_precheck(this, this, this->connected, _out.delay_dialog_needs_live_link && this->_comm_down))
        return;
    show_alarm_delay_dialog();
}

template <class Base>
void OutputModulePanel<Base>::show_link_lost_box()
{
    show_link_refusal(this, this, LinkBoxKind::Critical);
}

template <class Base>
void OutputModulePanel<Base>::_show_hso_status(const QList<HsoStatus> &all)
{
    // The table is not tested for null because connect_hso_status() wires this handler only when
    // one is set. In an outage that leaves connected set, the values are still applied, with the
    // link passed as down.
    if (this->connected)
        _hso_table->apply_status(all, link_up());
}

template <class Base>
void OutputModulePanel<Base>::_on_relay_delay(const QList<ChannelDelay> &configs)
{
    RelayDelayBlock::heard_by_panel(*this, *this, true);
    // Stored before the signals go out, so a listener that reads relay_delay_config finds the new
    // list and not the previous one.
    relay_delay_config = configs;
    Q_EMIT _requests->relay_delay_updated(configs);
    Q_EMIT _requests->alarm_delay_updated(configs);
    publish_alarm_delays(configs);
}

template <class Base>
void OutputModulePanel<Base>::_on_write_done(bool ok, const QString &message, WriteWentOut went_out)
{
    if (ok) {
        // The dialog shows what the module now holds.
        request_relay_delay_refresh();
        return;
    }
    // A failure without words shows no box at all.
    if (!message.isEmpty())
        message_box::warning(this,
                             went_out == WriteWentOut::Nothing ? SL("Delay write not sent")
                                                               : SL("Delay write failed"),
                             message);
}

// The member bodies live in this source file, so other files can link against these two bases and
// no others. A panel over a further base needs its own line here.
template class OutputModulePanel<DigitalPanelBase>;
template class OutputModulePanel<DigitalInputModulePanel>;

} // namespace orlune

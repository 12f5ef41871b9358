#include "panels/digital/panel_4di4do_pnp_worker.h"

namespace orlune {

Di4DoPnpWorker::Di4DoPnpWorker(QObject *parent) : Di4DoWorker(parent)
{
    qRegisterMetaType<QList<HsoStatus>>();
}

void Di4DoPnpWorker::poll_hso_status()
{
    struct Clear {
        std::shared_ptr<std::atomic_bool> flag;
        ~Clear()
        {
            if (flag)
                flag->store(false);
        }
    } clear{_hso_in_flight};

    if (!can_use_bus())
        return;
    // A value the module turns down is named, as any refused read is.
    bool refused = false;
    const std::optional<QList<HsoStatus>> all = hso::read_status_pass(
        client(), unit_id(), pnp4::HSO_CHANNELS(), [this] { return stopped(); }, false,
        [this, &refused](const QString &what, const ModbusResult &answer) {
            refused = true;
            Q_EMIT read_refused(hso::STATUS_READ_TAG, refusal_text(answer, what));
        });
    if (all && !refused)
        block_answered(hso::STATUS_READ_TAG);
    if (all && !stopped())
        Q_EMIT hso_status_ready(*all);
}

} // namespace orlune

#include "panels/digital/panel_4di4do_pnp_worker.h"

namespace orlune {

Di4DoPnpWorker::Di4DoPnpWorker(QObject *parent) : Di4DoWorker(parent), _hso(pnp4::HSO_CHANNELS())
{
    qRegisterMetaType<QList<HsoStatus>>();
}

void Di4DoPnpWorker::poll_hso_status()
{
    const InFlightRelease release(_hso_in_flight);

    if (const std::optional<QList<HsoStatus>> all = _hso.run(*this))
        Q_EMIT hso_status_ready(*all);
}

} // namespace orlune

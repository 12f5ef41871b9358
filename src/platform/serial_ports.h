#pragma once
// The machine's serial ports, ranked so that the likely bus adapter comes first.
//
// Ports come from QSerialPortInfo (device name, description, manufacturer). A
// port the system describes with neither gets a fixed description chosen by
// its device name, so it is still ranked and shown sensibly.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace orlune {

struct SerialPortRecord {
    QString name;
    QString description;
    QString manufacturer;
};

using SerialPortSource = std::function<QList<SerialPortRecord>()>;

// What QSerialPortInfo reports, in its order.
QList<SerialPortRecord> system_serial_ports();

// Replaces the machine's port list for every ComMgr while it lives (tests,
// demonstrations). Scopes nest; the innermost wins. GUI thread only.
class ScopedSerialPortSource {
public:
    explicit ScopedSerialPortSource(SerialPortSource source);
    ~ScopedSerialPortSource();
    ScopedSerialPortSource(const ScopedSerialPortSource &) = delete;
    ScopedSerialPortSource &operator=(const ScopedSerialPortSource &) = delete;

private:
    SerialPortSource _previous;
};

// The description shown for a port: the system's description, with the
// manufacturer added when the description does not already name it; a fixed
// text by device name when the system gives neither.
QString serial_port_description(const QString &name, const QString &description, const QString &manufacturer);

class ComMgr {
public:
    explicit ComMgr(int desc_len = 18);

    // Rebuilds the list from the current port source. When enumeration throws,
    // the exception reaches the caller and the previous list stays.
    void scan();
    int count() const;
    // Out-of-range positions throw std::out_of_range.
    QString name(int index) const;
    QString description(int index) const;
    QString display(int index) const;
    QStringList list_ports_full_name() const;
    QStringList list_ports_name() const;

    // 0 (RS-485 adapters) .. 3 (anything unrecognised); lower sorts first.
    static int _priority(const QString &desc);
    QString _shorten(const QString &text) const;

    int desc_len = 18;
    // (port name, description) in display order.
    std::vector<std::pair<QString, QString>> _items;
};

} // namespace orlune

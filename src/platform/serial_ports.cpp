/*
 * Builds the ranked port list behind ComMgr. scan() takes records from the installed source, or
 * from the system when none is installed, turns each into one description, sorts by rank and name,
 * and stores the result in _items. The accessors read only that stored list, so it is empty before
 * the first scan and does not follow the hardware until the next.
 */
#include "platform/serial_ports.h"

#include "core/scramble.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace orlune {

namespace {

// Holds the one override shared by every ComMgr; an empty function means the system list is used.
// The local static avoids depending on initialisation order between source files.
SerialPortSource &current_source()
{
    static SerialPortSource source;
    return source;
}

} // namespace

QList<SerialPortRecord> system_serial_ports()
{
    QList<SerialPortRecord> out;
    const auto ports = QSerialPortInfo::availablePorts();
    out.reserve(ports.size());
    for (const QSerialPortInfo &info : ports)
        out.push_back({info.portName(), info.description(), info.manufacturer()});
    return out;
}

// Moves the active source into _previous and installs the new one; the destructor puts it back, so
// scopes must end in reverse order of creation.
ScopedSerialPortSource::ScopedSerialPortSource(SerialPortSource source)
    : _previous(std::move(current_source()))
{
    current_source() = std::move(source);
}

ScopedSerialPortSource::~ScopedSerialPortSource()
{
    current_source() = std::move(_previous);
}

QString serial_port_description(const QString &name, const QString &description, const QString &manufacturer)
{
    const QString desc = description.trimmed();
    const QString maker = manufacturer.trimmed();
    if (desc.isEmpty() && maker.isEmpty()) {
        // Linux names the kind of device in its node name; that is all we know.
        if (name.startsWith(SL("ttyUSB")) || name.startsWith(SL("ttyACM")))
            return SL("USB serial port");
        return SL("Serial port");
    }
    if (desc.isEmpty())
        return maker;
    // A maker already named in the description is not repeated: "FTDI Adapter" with maker "ftdi"
    // stays as it is, while "Adapter" with "FTDI" becomes "Adapter (FTDI)".
    if (maker.isEmpty() || desc.contains(maker, Qt::CaseInsensitive))
        return desc;
    return SL("%1 (%2)").arg(desc, maker);
}

ComMgr::ComMgr(int desc_len_) : desc_len(desc_len_) {}

void ComMgr::scan()
{
    const SerialPortSource &source = current_source();
    const QList<SerialPortRecord> ports = source ? source() : system_serial_ports();

    // One entry per device name; a name reported twice keeps its later description.
    std::map<QString, QString> by_name;
    for (const SerialPortRecord &p : ports) {
        if (p.name.isEmpty())
            continue;
        by_name[p.name] = serial_port_description(p.name, p.description, p.manufacturer);
    }

    std::vector<std::pair<QString, QString>> items(by_name.begin(), by_name.end());
    // By class, then by name compared code unit by code unit (COM10 before COM2).
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
        const int pa = _priority(a.second), pb = _priority(b.second);
        if (pa != pb)
            return pa < pb;
        return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    _items = std::move(items);
}

int ComMgr::count() const { return static_cast<int>(_items.size()); }

QString ComMgr::name(int index) const
{
    if (index < 0)
        throw std::out_of_range("serial port index");
    return _items.at(static_cast<std::size_t>(index)).first;
}

QString ComMgr::description(int index) const
{
    if (index < 0)
        throw std::out_of_range("serial port index");
    return _items.at(static_cast<std::size_t>(index)).second;
}

QString ComMgr::display(int index) const
{
    return SL("%1 - %2").arg(name(index), _shorten(description(index)));
}

QStringList ComMgr::list_ports_full_name() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << display(i);
    return out;
}

QStringList ComMgr::list_ports_name() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << name(i);
    return out;
}

int ComMgr::_priority(const QString &desc)
{
    const QString d = desc.toLower();
    // The order of the tests decides: "USB-RS485" holds both 485 and usb and ranks 0 because 485
    // is tried first.
    if (d.contains(SL("485")))
        return 0;
    if (d.contains(SL("usb")) || d.contains(SL("ftdi")))
        return 1;
    if (d.contains(SL("serial")) || d.contains(SL("uart")) || d.contains(SL("comm")))
        return 2;
    return 3;
}

QString ComMgr::_shorten(const QString &text) const
{
    if (text.size() <= desc_len)
        return text;
    // With desc_len 18 a longer text keeps 15 characters plus the dots, 18 in all. The max matters
    // below 3, since left() with a negative count returns the whole string.
    return text.left(std::max(0, desc_len - 3)) + SL("...");
}

} // namespace orlune

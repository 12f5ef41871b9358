#pragma once
// What a link is: enough to build a client for it.

#include <QString>

#include <memory>

namespace orlune {

enum class LinkKind { SerialRtu, ModbusTcp, RtuOverTcp };

struct LinkDescription {
    LinkKind kind = LinkKind::SerialRtu;
    // serial
    QString port_name;
    int baud_rate = 19200;
    int data_bits = 8;
    char parity = 'N';   // 'N', 'E', 'O', 'M', 'S'
    int stop_bits = 1;
    // network
    QString host;
    int tcp_port = 502;
    // timing
    double timeout_s = 2.0;
    int retries = 0;
};

class ModbusClient;
// The one place that picks a transport and a framer for a link.
std::shared_ptr<ModbusClient> make_modbus_client(const LinkDescription &link);

} // namespace orlune

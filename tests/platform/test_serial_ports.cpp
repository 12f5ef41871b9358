/*
 * Checks how serial ports are described, ranked, listed and shortened for display. Most scan tests
 * put a ScopedSerialPortSource in place of the machine's own enumeration, let a ComMgr scan it,
 * and compare the resulting order and texts. The source has to be in force when scan() runs, since
 * the manager's list changes there and not when the source is made. The last test scans the real
 * machine, so it can only check what holds for whatever ports are found.
 */
#include "platform/serial_ports.h"

#include <QtTest>

#include <stdexcept>

using namespace orlune;

// Qt Test runs a private slot as a test, but one whose name ends in _data only fills the table for
// the slot of the same name, which then runs once per row.
class TestSerialPorts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void description_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "ttyUSB0" << "CP2102 USB to UART Bridge Controller" << "Silicon Labs"
                              << "CP2102 USB to UART Bridge Controller (Silicon Labs)";
        // The maker is compared without regard to case: "ftdi" is found in "FTDI FT232R USB UART",
        // so no "(ftdi)" is added.
        QTest::newRow("maker named already") << "ttyUSB1" << "FTDI FT232R USB UART" << "ftdi"
                                             << "FTDI FT232R USB UART";
        QTest::newRow("maker only") << "ttyACM0" << "" << "Arduino" << "Arduino";
        // Blanks at both ends are trimmed, and an empty maker leaves no empty brackets behind.
        QTest::newRow("description only") << "ttyUSB2" << "  USB2.0-Serial " << "" << "USB2.0-Serial";
        // With neither text given, the port's name decides the wording: ttyUSB and ttyACM nodes
        // count as USB, ttyS0 does not.
        QTest::newRow("nothing, usb node") << "ttyUSB3" << "" << "" << "USB serial port";
        QTest::newRow("nothing, acm node") << "ttyACM1" << "" << "" << "USB serial port";
        QTest::newRow("nothing, built-in") << "ttyS0" << "" << "" << "Serial port";
    }
    void description()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, manufacturer);
        QFETCH(QString, expected);
        QCOMPARE(serial_port_description(name, description, manufacturer), expected);
    }

    // A lower class comes earlier in the scanned list, and a text that fits several classes takes
    // the lowest.
    void priority_data()
    {
        QTest::addColumn<QString>("desc");
        QTest::addColumn<int>("klass");
        QTest::newRow("rs485 adapter") << "USB-RS485-WE cable" << 0;
        QTest::newRow("rs485 any case") << "Industrial RS485 Converter" << 0;
        QTest::newRow("485 wins over serial") << "RS-485 serial port" << 0;
        QTest::newRow("usb adapter") << "CP2102 USB to UART Bridge" << 1;
        QTest::newRow("usb upper case") << "PROLIFIC USB-SERIAL" << 1;
        // There is no "USB" in this text, so "FTDI" alone has to lift it from the UART class 2 to
        // class 1.
        QTest::newRow("ftdi") << "FT232R UART (FTDI)" << 1;
        QTest::newRow("uart") << "ttyAMA0 UART" << 2;
        QTest::newRow("fallback built-in") << "Serial port" << 2;
        QTest::newRow("fallback usb") << "USB serial port" << 1;
        QTest::newRow("communications port") << "Communications Port" << 2;
        // No keyword matches here, nor in the empty text below, so both fall into the last class.
        QTest::newRow("modem") << "Arduino Uno" << 3;
        QTest::newRow("empty") << "" << 3;
    }
    void priority()
    {
        QFETCH(QString, desc);
        QFETCH(int, klass);
        QCOMPARE(ComMgr::_priority(desc), klass);
    }

    void empty_before_scan()
    {
        ComMgr m;
        QCOMPARE(m.count(), 0);
        QVERIFY(m.list_ports_full_name().isEmpty());
        QVERIFY(m.list_ports_name().isEmpty());
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, m.name(0));
    }

    void scan_orders_by_class_then_name()
    {
        // The records are out of order on purpose. By class they are ttyUSB0 (0), ttyUSB9 (1), the
        // three COM ports (2) and ttyACM0 (3). Names within a class compare as text, so COM10
        // precedes COM2.
        QList<SerialPortRecord> ports{
            {"COM3", "Serial port", ""},      {"COM10", "Serial port", ""},
            {"ttyACM0", "Arduino Uno", ""},   {"COM2", "Serial port", ""},
            {"ttyUSB9", "FT232R USB UART", ""}, {"ttyUSB0", "USB-RS485 converter", ""},
        };
        ScopedSerialPortSource source([&] { return ports; });
        ComMgr m;
        m.scan();
        QCOMPARE(m.list_ports_name(),
                 (QStringList{"ttyUSB0", "ttyUSB9", "COM10", "COM2", "COM3", "ttyACM0"}));
        QCOMPARE(m.list_ports_full_name().size(), m.count());
        // The description has 19 characters, one over the default width of 18, so 15 are kept and
        // three dots fill the rest.
        QCOMPARE(m.display(0), QStringLiteral("ttyUSB0 - USB-RS485 conve..."));
        QCOMPARE(m.description(0), QStringLiteral("USB-RS485 converter"));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, m.name(m.count()));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, m.display(-1));
    }

    void duplicate_name_keeps_later_description()
    {
        ScopedSerialPortSource source([] {
            return QList<SerialPortRecord>{{"ttyUSB0", "first", ""}, {"ttyUSB0", "USB later", ""}};
        });
        ComMgr m;
        m.scan();
        QCOMPARE(m.count(), 1);
        QCOMPARE(m.description(0), QStringLiteral("USB later"));
    }

    void rescan_follows_the_machine()
    {
        // Both descriptions are empty, so the ranking works on the fallback texts: "USB serial
        // port" is class 1 and "Serial port" class 2, which puts ttyUSB1 first.
        QList<SerialPortRecord> ports{{"ttyS0", "", ""}, {"ttyUSB1", "", ""}};
        // The lambda captures the list by reference, so edits to it below show up at the next
        // scan.
        ScopedSerialPortSource source([&] { return ports; });
        ComMgr m;
        m.scan();
        const QStringList held = m.list_ports_name();
        QCOMPARE(held, (QStringList{"ttyUSB1", "ttyS0"}));
        ports.removeFirst();
        ports.append({"ttyUSB0", "", ""});
        m.scan();
        QCOMPARE(m.list_ports_name(), (QStringList{"ttyUSB0", "ttyUSB1"}));
        QCOMPARE(held, (QStringList{"ttyUSB1", "ttyS0"})); // a caller's copy stays
        ports.clear();
        m.scan();
        QCOMPARE(m.count(), 0);
    }

    void failed_enumeration_keeps_the_list()
    {
        // Captured by reference too, so one source succeeds at the first scan and throws at the
        // second.
        bool fail = false;
        ScopedSerialPortSource source([&] {
            if (fail)
                throw std::runtime_error("enumeration failed");
            return QList<SerialPortRecord>{{"ttyUSB0", "", ""}};
        });
        ComMgr m;
        m.scan();
        fail = true;
        // The exception has to reach the caller, and the earlier list must survive it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m.scan());
        QCOMPARE(m.list_ports_name(), QStringList{"ttyUSB0"});
    }

    void shorten_data()
    {
        QTest::addColumn<int>("desc_len");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("18 whole") << 18 << "123456789012345678" << "123456789012345678";
        QTest::newRow("19 cut") << 18 << "1234567890123456789" << "123456789012345...";
        QTest::newRow("short") << 18 << "abc" << "abc";
        // A width of 3 leaves 3 - 3 = 0 characters of the text, so only the dots remain.
        QTest::newRow("len 3") << 3 << "abcd" << "...";
        QTest::newRow("len 10") << 10 << "abcdefghijk" << "abcdefg...";
    }
    void shorten()
    {
        QFETCH(int, desc_len);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        ComMgr m(desc_len);
        QCOMPARE(m._shorten(text), shown);
    }

    void scoped_sources_nest()
    {
        ScopedSerialPortSource outer([] { return QList<SerialPortRecord>{{"A", "", ""}}; });
        {
            ScopedSerialPortSource inner([] { return QList<SerialPortRecord>{{"B", "", ""}}; });
            ComMgr m;
            m.scan();
            QCOMPARE(m.list_ports_name(), QStringList{"B"});
        }
        // Made after the inner source has gone, which must bring back the outer source and not the
        // machine's own enumeration.
        ComMgr m;
        m.scan();
        QCOMPARE(m.list_ports_name(), QStringList{"A"});
    }

    void system_ports_are_named()
    {
        // Whatever this machine has: every port comes with a name and a description.
        ComMgr m;
        // No source is replaced here. A machine without ports passes, as the loop then has nothing
        // to check.
        m.scan();
        for (int i = 0; i < m.count(); ++i) {
            QVERIFY(!m.name(i).isEmpty());
            QVERIFY(!m.description(i).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestSerialPorts)
#include "test_serial_ports.moc"

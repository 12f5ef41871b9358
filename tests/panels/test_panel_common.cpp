// Constants, loose conversions, documentation look-up, title and status
// labels, and the bases' binding rules (no bus involved).

#include "panel_test_kit.h"
#include "base/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <limits>

using namespace orlune;
using namespace orlune::test;

namespace {

// Panel whose uid a test picks at run time. At the default -1, with no key or code bound, its
// title finds no documentation entry, which the plain title test relies on. The using line makes
// the base's alternative key settable from outside.
class DocsPanel : public DigitalPanelBase {
public:
    int uid = -1;
    int module_uid() const override { return uid; }
    using DigitalPanelBase::_docs_key_alt;
};

} // namespace

// QTest runs each private slot as a test of its own; a slot ending in _data fills the rows for the
// slot of the same name. There are no member variables, so no slot depends on what another left
// behind.
class TestPanelCommon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constants()
    {
        const PanelTheme &t = theme();
        // t is a reference, so this compares addresses: two calls must give one and the same
        // object, not two equal ones.
        QCOMPARE(&t, &theme());
        QCOMPARE(t.TITLE_BG_OFFLINE, t.PANEL_COLOR);
        QCOMPARE(t.TITLE_TEXT_OFFLINE, t.TEXT_COLOR);
        QCOMPARE(t.BG_COLOR, Theme().BG_COLOR);  // one palette with the application shell
        QCOMPARE(t.ACCENT_COLOR, Theme().ACCENT_COLOR);
        QCOMPARE(CONPAR.DEFAULT_POLL_MS, 250);
        QCOMPARE(CONPAR.DEFAULT_UNIT_ID, 1);
        // Seven characters with a leading # admit only the full #RRGGBB form. QColor alone would
        // also take a name such as "red" or a short "#fff", and it is what rejects letters that
        // are not hex digits.
        for (const QString &c : {t.BG_COLOR, t.PANEL_COLOR, t.INPUT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR, t.ONLINE_COLOR,
                                 t.ERROR_COLOR, t.BORDER_COLOR, t.WARNING_COLOR, t.TITLE_BG_ONLINE, t.TITLE_BG_ERROR,
                                 t.TITLE_LINK_COLOR_ONLINE, t.TITLE_CODE_COLOR_ERROR, t.LEGEND_OFF_TEXT_COLOR})
            QVERIFY2(c.size() == 7 && c.startsWith(QLatin1Char('#')) && QColor(c).isValid(), qPrintable(c));
    }

    void coerce_int_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<int>("expected");
        QTest::newRow("text") << QVariant(QStringLiteral("250")) << 100 << 250;
        QTest::newRow("text with blanks") << QVariant(QStringLiteral("  7 ")) << 1 << 7;
        QTest::newRow("signed text") << QVariant(QStringLiteral("-12")) << 1 << -12;
        // Reals are cut towards zero, not rounded or floored: 3.9 gives 3 and -3.9 gives -3, where
        // floor would give -4.
        QTest::newRow("real cut") << QVariant(3.9) << 0 << 3;
        QTest::newRow("negative real cut") << QVariant(-3.9) << 0 << -3;
        QTest::newRow("bool") << QVariant(true) << 0 << 1;
        // Text must be a whole integer. "2.5" and "1e3" give the fallback 9, not 2 or 1000,
        // although the real number 3.9 above is accepted and cut.
        QTest::newRow("decimal text") << QVariant(QStringLiteral("2.5")) << 9 << 9;
        QTest::newRow("exponent text") << QVariant(QStringLiteral("1e3")) << 9 << 9;
        QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << 250 << 250;
        QTest::newRow("blank") << QVariant(QStringLiteral("   ")) << 4 << 4;
        QTest::newRow("none") << QVariant() << 40 << 40;
        // Converting NaN or infinity to int is undefined in C++, so both have to be caught before
        // the cast and give the fallback.
        QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 5 << 5;
        QTest::newRow("inf") << QVariant(std::numeric_limits<double>::infinity()) << 5 << 5;
        // 99999999999 lies above the largest 32-bit int, 2147483647; the answer is the fallback,
        // not a wrapped or clamped number.
        QTest::newRow("too big") << QVariant(QStringLiteral("99999999999")) << 5 << 5;
        // The fallback stands in for unreadable values only. A readable 0 or -10 comes through
        // unchanged, so a caller that needs a lower limit has to apply it itself.
        QTest::newRow("zero stays") << QVariant(0) << 250 << 0;
        QTest::newRow("negative stays") << QVariant(-10) << 250 << -10;
    }
    void coerce_int()
    {
        QFETCH(QVariant, value);
        QFETCH(int, fallback);
        QFETCH(int, expected);
        // The qualifier is needed: inside this class the bare name finds the test slot
        // coerce_int(), which takes no arguments.
        QCOMPARE(orlune::coerce_int(value, fallback), expected);
    }

    // The rows fix the order of the search, uid before key before code, and how loosely each of
    // the three is matched.
    void docs_lookup_data()
    {
        QTest::addColumn<QVariant>("uid");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("found");  // uid of the entry, -1 for nothing
        QTest::newRow("uid 12") << QVariant(12) << QString() << QString() << 12;
        QTest::newRow("uid as text") << QVariant(QStringLiteral("7")) << QString() << QString() << 7;
        // A uid without an entry does not end the search; it goes on to the key, and DO8 leads to
        // entry 8.
        QTest::newRow("unknown uid, key") << QVariant(17) << QStringLiteral("DO8") << QString() << 8;
        QTest::newRow("unknown uid alone") << QVariant(17) << QString() << QString() << -1;
        QTest::newRow("letters uid, code") << QVariant(QStringLiteral("xy")) << QString() << QStringLiteral("OR-2AO")
                                           << 11;
        // Both arguments would find an entry, 3 by uid and 8 by key, so the result shows which one
        // is tried first.
        QTest::newRow("uid wins over key") << QVariant(3) << QStringLiteral("DO8") << QString() << 3;
        QTest::newRow("key lower case, blanks") << QVariant() << QStringLiteral("  do24 ") << QString() << 4;
        // Case and outer blanks are ignored in a key, but a hyphen counts: "DI-24" finds nothing.
        // Codes are matched more loosely, as the next row shows with an underscore in place of a
        // hyphen.
        QTest::newRow("key differs by hyphen") << QVariant() << QStringLiteral("DI-24") << QString() << -1;
        QTest::newRow("code lower with junk") << QVariant() << QString() << QStringLiteral("or_8-do") << 8;
        QTest::newRow("code equals slug") << QVariant() << QString() << QStringLiteral("or-1ao-300") << 25;
        QTest::newRow("key wins over code") << QVariant() << QStringLiteral("DI2") << QStringLiteral("OR-2-DO") << 14;
        QTest::newRow("blank key") << QVariant() << QStringLiteral("   ") << QString() << -1;
        QTest::newRow("nothing") << QVariant() << QString() << QString() << -1;
    }
    void docs_lookup()
    {
        QFETCH(QVariant, uid);
        QFETCH(QString, key);
        QFETCH(QString, code);
        QFETCH(int, found);
        const auto info = get_product_docs_info(uid, key, code);
        // The expected -1 means "no entry". Those rows leave the test just below, before the empty
        // optional would be read.
        QCOMPARE(info.has_value(), found >= 0);
        if (!info)
            return;
        QCOMPARE(info->uid, found);
        QVERIFY(!info->product_url.isEmpty());
        QVERIFY(!info->datasheet_url.isEmpty());
    }

    void docs_registry_shape()
    {
        const auto &reg = product_docs_registry();
        // A fixed count, so adding or removing an entry means changing this number too.
        QCOMPARE(reg.size(), 26);
        for (const auto &item : reg) {
            // These three uids must stay without an entry. The look-up rows above use 17 as their
            // unknown uid and would fail if it were registered.
            QVERIFY(item.first != 17 && item.first != 21 && item.first != 28);
            QVERIFY(!item.second.key.isEmpty() && !item.second.order_code.isEmpty() && !item.second.slug.isEmpty());
        }
        const auto gw = get_product_docs_info(12);
        QVERIFY(!gw->product_url.startsWith(product_base_url()));  // its own links stay
        // The look-up returns an entry of its own: changing the order code here must not reach the
        // registry, which the second look-up checks.
        auto copy = get_product_docs_info(8);
        copy->order_code = QStringLiteral("changed");
        QVERIFY(get_product_docs_info(8)->order_code != QStringLiteral("changed"));
        ProductDocsEntry bare;
        // A slug of blanks counts as empty, so both links end up as the plain base addresses with
        // nothing appended.
        bare.slug = QStringLiteral("  ");
        populate_product_urls(bare);
        QCOMPARE(bare.product_url, product_base_url());
        QCOMPARE(bare.datasheet_url, datasheet_base_url());
        ProductDocsEntry slugged;
        slugged.slug = QStringLiteral("Or-X");
        populate_product_urls(slugged);
        QVERIFY(slugged.product_url.endsWith(QStringLiteral("/Or-X")));  // stored case kept
    }

    void title_shows_state_and_documentation()
    {
        DocsPanel panel;
        // Set before binding, because the link and order code are expected in the label as soon as
        // bind_title_label() returns.
        panel.uid = 8;
        QLabel label;
        label.setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        panel.bind_title_label(&label, QStringLiteral("Outputs & <Relays> \"8\" 'x'"));
        // Right after binding: offline text, panel's own style kept.
        QCOMPARE(label.styleSheet(), QStringLiteral("QLabel { color: red; }"));
        // The label text is markup, so a name with &, <, > or quotes has to be escaped; otherwise
        // "<Relays>" would be read as a tag and vanish from the title.
        QVERIFY(label.text().contains(QStringLiteral("Outputs &amp; &lt;Relays&gt; &quot;8&quot; &#x27;x&#x27;")));
        QVERIFY(label.text().contains(theme().TITLE_LINK_COLOR_OFFLINE));
        QVERIFY(label.text().contains(QStringLiteral("OR-8-DO")));
        QVERIFY(label.text().contains(get_product_docs_info(8)->datasheet_url));
        QVERIFY(!label.text().contains(theme().TITLE_ONLINE_PREFIX.trimmed()));

        panel.set_title_online();
        // The prefix is looked for in its escaped form, trimmed and followed by one blank, because
        // it passes through the same escaping as the name.
        QVERIFY(label.text().contains(html_escape(theme().TITLE_ONLINE_PREFIX.trimmed() + QLatin1Char(' '))));
        QVERIFY(label.styleSheet().contains(theme().TITLE_BG_ONLINE));
        QVERIFY(label.text().contains(theme().TITLE_LINK_COLOR_ONLINE));
        panel.set_title_error();
        QVERIFY(label.styleSheet().contains(theme().TITLE_BORDER_ERROR));
        // The text is built anew for each state, so the online prefix must be gone after an error
        // and not merely be followed by new text.
        QVERIFY(!label.text().contains(theme().TITLE_ONLINE_PREFIX.trimmed()));
        // Both overrides are set before the state call because the style sheet is written when a
        // state is set; assigning the fields alone is not expected to change the label.
        panel._title_border_offline = QStringLiteral("3px dashed #123456");
        panel._title_radius = QStringLiteral("2.5");
        panel.set_title_offline();
        QVERIFY(label.styleSheet().contains(QStringLiteral("3px dashed #123456")));
        // "2.5" is not a whole number, so the radius falls back to the theme's value and does not
        // become 2.
        QVERIFY(label.styleSheet().contains(QStringLiteral("border-radius: %1px").arg(theme().TITLE_RADIUS)));

        // A bound order code overrides the entry's; a second bind keeps it.
        panel.bind_title_label(&label, QStringLiteral("8DO"), TitleBinding{std::nullopt, std::nullopt,
                                                                           QStringLiteral("OR-8-DO-X"), std::nullopt,
                                                                           std::nullopt});
        // This bind passes no order code. The one bound before must survive, so leaving a field
        // out means "keep", not "clear".
        panel.bind_title_label(&label, QStringLiteral("8DO"));
        QVERIFY(label.text().contains(QStringLiteral("OR-8-DO-X")));

        // _set_title_text without a state: only the boolean true means online.
        panel._set_title_text(std::nullopt, QVariant(1));
        // A QVariant holding 1 converts to true, so this passes only if the type of the variant is
        // looked at and not just its truth.
        QVERIFY(!label.text().contains(theme().TITLE_ONLINE_PREFIX.trimmed()));
        panel._set_title_text(std::nullopt, QVariant(true));
        QVERIFY(label.text().contains(theme().TITLE_ONLINE_PREFIX.trimmed()));
    }

    void title_without_documentation_is_plain()
    {
        DocsPanel panel;  // no uid, no key, no code
        QLabel label;
        panel.bind_title_label(&label, QStringLiteral("Test station"));
        QVERIFY(!label.text().contains(QStringLiteral("<a ")));
        QVERIFY(!label.text().contains(QStringLiteral("<br")));
        // An empty key ends the key chain.
        panel._docs_key_alt = QStringLiteral("DO8");
        // The key field holds an empty string here, which is not the same as std::nullopt. It
        // stops the search before the alternative key DO8, which would otherwise have led to entry
        // 8 and a link.
        panel.bind_title_label(&label, QStringLiteral("x"), TitleBinding{std::nullopt, QString(), std::nullopt,
                                                                         std::nullopt, std::nullopt});
        QVERIFY(!label.text().contains(QStringLiteral("<a ")));
        // Nothing bound: state setters are harmless.
        DocsPanel unbound;
        unbound.set_title_online();
        unbound.set_title_error();
        // The setters must not create a label either: the pointer is still null after both calls.
        QVERIFY(!unbound.title_label());
    }

    void status_and_timing_labels()
    {
        TestDigitalPanel d(8, QStringLiteral("8DO"));
        QLabel status, timing;
        d.set_online_status(&status, 4);
        QVERIFY(status.text().contains(theme().STATUS_TEXT_ONLINE));
        QVERIFY(status.text().contains(QStringLiteral("4")));
        QVERIFY(status.styleSheet().contains(theme().ONLINE_COLOR));
        QVERIFY(status.styleSheet().contains(QStringLiteral("font-size: %1px").arg(theme().STATUS_FONT_SIZE)));
        d.set_error_status(&status, 4);
        QVERIFY(status.text().contains(theme().STATUS_TEXT_TIMEOUT));
        d.set_offline_status(nullptr);  // title still follows
        QVERIFY(d.title_widget->styleSheet().contains(theme().TITLE_BG_OFFLINE));

        // The time is shown with one decimal even for a whole number, 37 as "37.0". Values that
        // cannot be read as a number show "--" and leave no old time standing.
        d.update_timing_label(&timing, QVariant(37));
        QCOMPARE(timing.text(), QStringLiteral("Last: 37.0 ms"));
        d.update_timing_label(&timing, QVariant(QStringLiteral("soon")));
        QCOMPARE(timing.text(), QStringLiteral("Last: -- ms"));
        d.update_timing_label(&timing, QVariant());
        QCOMPARE(timing.text(), QStringLiteral("Last: -- ms"));
        // Kept for comparison: the update below replaces the whole style sheet, dropping the red
        // set in between, yet the minimum width must remain the same.
        const int digital_width = timing.minimumWidth();
        timing.setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        d.update_timing_label(&timing, QVariant(1.25));
        QVERIFY(!timing.styleSheet().contains(QStringLiteral("red")));
        QCOMPARE(timing.minimumWidth(), digital_width);

        // The analog base takes padding and font size from its own theme values, so the checks
        // made on the digital label do not cover it.
        TestAnalogPanel a(23, QStringLiteral("4AO"));
        QLabel astatus;
        a.set_online_status(&astatus, 2);
        QVERIFY(astatus.styleSheet().contains(theme().ANALOG_PADDING));
        QVERIFY(astatus.styleSheet().contains(QStringLiteral("font-size: %1px").arg(theme().ANALOG_FONT_SIZE)));
        QVERIFY(astatus.styleSheet().contains(theme().STATUS_BORDER_ONLINE));
        // A caller's style replaces just the fields it sets: radius and padding come from here,
        // while the error border still comes from the theme.
        LabelStyle own;
        own.radius = 4;
        own.padding = QStringLiteral("1px");
        a.set_error_status(&astatus, 2, QString(), own);
        QVERIFY(astatus.styleSheet().contains(QStringLiteral("border-radius: 4px")));
        QVERIFY(astatus.styleSheet().contains(theme().STATUS_BORDER_ERROR));
    }

    void legend_row_defaults()
    {
        TestDigitalPanel d(8, QStringLiteral("8DO"));
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        d.add_binary_legend_row(layout);
        // Each call appends one row as a nested layout, so the row is reached through layout(),
        // not widget(). The item indices used below depend on the order inside the row; a new item
        // in front would shift them.
        auto *row = qobject_cast<QHBoxLayout *>(layout->itemAt(0)->layout());
        QVERIFY(row);
        QCOMPARE(row->spacing(), 10);
        auto *off_box = qobject_cast<QLabel *>(row->itemAt(1)->widget());
        QCOMPARE(off_box->size(), QSize(28, 20));
        auto *on_caption = qobject_cast<QLabel *>(row->itemAt(3)->widget());
        QCOMPARE(on_caption->text(), theme().LEGEND_TEXT_ON);
        QVERIFY(on_caption->styleSheet().contains(QStringLiteral("font-size: 12px")));
        // The second and third numbers give the size of the colour box, 22 by 16, and the last one
        // the spacing of the row.
        d.add_binary_legend_row(layout, {10, 22, 16, 5});
        auto *row2 = qobject_cast<QHBoxLayout *>(layout->itemAt(1)->layout());
        QCOMPARE(row2->spacing(), 5);
        QCOMPARE(qobject_cast<QLabel *>(row2->itemAt(4)->widget())->size(), QSize(22, 16));
    }

    void binding_rules_without_bus()
    {
        TestDigitalPanel d(8, QStringLiteral("8DO"));
        d.make_workers = false;
        // None of the three values is of the expected type: unit id "abc" becomes 1, mode 5 is
        // stored as the text "5", and interval "x" becomes 250.
        d.init_digital_connection(nullptr, QStringLiteral("abc"), 5, QStringLiteral("x"));
        QCOMPARE(d.unit_id, 1);
        QCOMPARE(d.mode, QStringLiteral("5"));
        QCOMPARE(d._poll_ms, 250);
        d._poll_ms = 1000;
        d.unit_id = 4;
        d.clear_digital_connection();
        // Without a client the refresh reports false, but the two unreadable values end
        // differently: the unit id stays at 4, while the interval is 250 afterwards and not the
        // 1000 set above.
        QVERIFY(!d.apply_digital_refresh(nullptr, QStringLiteral("zz"), QVariant(), QStringLiteral("fast")));
        QCOMPARE(d.unit_id, 4);
        QCOMPARE(d._poll_ms, 250);
        QVERIFY(!d.connected);

        // The poll rule: only when bound, not in an outage, with a worker.
        int emitted = 0;
        connect(&d, &PanelStatusBase::_sig_poll, this, [&] { ++emitted; });
        d.connected = true;
        // Setting connected by hand is not enough to get a poll out; the request has to be
        // swallowed silently, without a signal.
        d._request_poll();
        QCOMPARE(emitted, 0);  // no worker

        TestAnalogPanel a(23, QStringLiteral("4AO"));
        a.init_analog_connection(nullptr, QVariant(), 0);
        QCOMPARE(a.unit_id, 1);
        // An interval of 0 is stored as given and not taken for "missing", which would have made
        // it 250.
        QCOMPARE(a._poll_ms, 0);
        a._error_count = 3;
        a._polling_paused = true;
        a.clear_analog_connection();
        // The refresh fails for want of a client but still takes over unit 7. The error count
        // stays at 3 and the holding registers are not read again, since no new session began.
        QVERIFY(!a.refresh(nullptr, 7));
        QCOMPARE(a.unit_id, 7);
        QCOMPARE(a._error_count, 3);
        QCOMPARE(a.holding_refresh_calls, 0);
    }

    void timer_helpers_tolerate_nothing()
    {
        PanelStatusBase::_safe_stop_timer(nullptr);
        TestDigitalPanel d(8, QStringLiteral("8DO"));
        d._safe_start_timer(nullptr, 5);
        QTimer t;
        // No interval, a negative one or 0 runs at the floor, never 0 ms.
        d._safe_start_timer(&t, QStringLiteral("soon"));
        QVERIFY(t.isActive());
        QCOMPARE(t.interval(), CONPAR.MIN_TIMER_MS);
        d._safe_start_timer(&t, -10);
        QCOMPARE(t.interval(), CONPAR.MIN_TIMER_MS);
        d._safe_start_timer(&t, 0);
        QCOMPARE(t.interval(), CONPAR.MIN_TIMER_MS);
        // One above the floor must pass unchanged, which shows that the floor is a lower limit and
        // not a fixed interval. The timer is already running here, so the call also has to restart
        // it with the new value.
        d._safe_start_timer(&t, CONPAR.MIN_TIMER_MS + 1);
        QCOMPARE(t.interval(), CONPAR.MIN_TIMER_MS + 1);
        PanelStatusBase::_safe_stop_timer(&t);
        QVERIFY(!t.isActive());
        PanelStatusBase::_disable_client_retries(nullptr);
        d._apply_status_label(nullptr, QStringLiteral("x"), {}, {}, {}, 1, {}, 1);
        QCOMPARE(d._status_style(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 1, QStringLiteral("d"), 2),
                 d._status_style(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 1, QStringLiteral("d"), 2));
    }
};

QTEST_MAIN(TestPanelCommon)
#include "test_panel_common.moc"

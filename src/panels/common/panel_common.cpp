/*
 * Supplies the module panels with their shared look and their documentation links. The theme and
 * the product registry are each built on first use inside a function-local static and then handed
 * out as const references, so every caller reads the same data. A documentation look-up walks the
 * registry by uid, key and order code in turn, copies the first match and fills the copy's empty
 * links from the base addresses. The registry itself is never changed after it is built.
 */
#include "panels/common/panel_common.h"

#include "core/scramble.h"
#include "base/theme.h"


#include <cmath>
#include <limits>

namespace orlune {

const PanelTheme &theme()
{
    // The initialiser runs once, even if several threads make the first call together. The shell's
    // colours are read at that moment, so a later change to the shell theme does not reach this
    // copy.
    static const PanelTheme t = [] {
        PanelTheme th;
        // The four colours the application shell shares come from its theme.
        const ThemeColors &shell = Theme();
        th.BG_COLOR = shell.BG_COLOR;
        th.PANEL_COLOR = shell.PANEL_COLOR;
        th.INPUT_COLOR = SL("#e2e7ee");
        th.TEXT_COLOR = shell.TEXT_COLOR;
        th.ACCENT_COLOR = shell.ACCENT_COLOR;
        th.ONLINE_COLOR = SL("#2e7d32");
        th.ERROR_COLOR = SL("#c62828");
        th.BORDER_COLOR = SL("#c9d1da");
        th.WARNING_COLOR = SL("#ef6c00");

        th.STATUS_TEXT_ONLINE = SL("Online");
        th.STATUS_TEXT_TIMEOUT = SL("Time-out");
        th.STATUS_TEXT_OFFLINE = SL("Offline");
        th.STATUS_COLOR_WHITE = SL("#ffffff");
        th.STATUS_COLOR_GRAY = SL("#6b7785");
        th.STATUS_PADDING = SL("4px");
        th.STATUS_BORDER_ONLINE = SL("1px solid #1b5e20");
        th.STATUS_BORDER_ERROR = SL("1px solid #8e0000");
        th.STATUS_BORDER_OFFLINE = SL("1px solid #c9d1da");

        th.TITLE_PADDING = SL("10px");
        th.TITLE_LETTER_SPACING = SL("0.5px");
        th.TITLE_ONLINE_PREFIX = SL("\u25CF ONLINE \u00B7");
        // Copies a field set above, so it must stay below the PANEL_COLOR assignment; moved
        // earlier it would take an empty string. TITLE_TEXT_OFFLINE depends on TEXT_COLOR in the
        // same way.
        th.TITLE_BG_OFFLINE = th.PANEL_COLOR;
        th.TITLE_BG_ONLINE = SL("#e8f5e9");
        th.TITLE_BG_ERROR = SL("#fdecea");
        th.TITLE_TEXT_OFFLINE = th.TEXT_COLOR;
        th.TITLE_TEXT_ONLINE = SL("#1b5e20");
        th.TITLE_TEXT_ERROR = SL("#8e0000");
        th.TITLE_BORDER_OFFLINE = SL("2px solid #c9d1da");
        th.TITLE_BORDER_ONLINE = SL("2px solid #2e7d32");
        th.TITLE_BORDER_ERROR = SL("2px solid #c62828");
        th.TITLE_LINK_COLOR_OFFLINE = SL("#1769aa");
        th.TITLE_LINK_COLOR_ONLINE = SL("#0d47a1");
        th.TITLE_LINK_COLOR_ERROR = SL("#6a1b9a");
        th.TITLE_CODE_COLOR_OFFLINE = SL("#52606d");
        th.TITLE_CODE_COLOR_ONLINE = SL("#2e7d32");
        th.TITLE_CODE_COLOR_ERROR = SL("#b71c1c");

        th.LEGEND_TEXT_OFF = SL("OFF");
        th.LEGEND_TEXT_ON = SL("ON");
        th.LEGEND_OFF_TEXT_COLOR = SL("#6b7785");
        th.LEGEND_BORDER_OFF = SL("1px solid #9aa5b1");
        th.LEGEND_BORDER_ON = SL("1px solid #0d47a1");

        th.ANALOG_PADDING = SL("4px 8px");
        return th;
    }();
    return t;
}

QString html_escape(const QString &text)
{
    QString out;
    // The 16 spare characters cover a few entities without reallocating; longer output still grows
    // as needed.
    out.reserve(text.size() + 16);
    // One pass over the input, so the ampersand of an inserted entity is not escaped again: a<b
    // becomes a&lt;b. Escaping text that is already escaped does double it, so call this once per
    // text.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += SL("&amp;"); break;
        case '<': out += SL("&lt;"); break;
        case '>': out += SL("&gt;"); break;
        case '"': out += SL("&quot;"); break;
        case '\'': out += SL("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------- documentation

QString product_base_url()
{
    return SL("https://www.orlune.example/products");
}

QString datasheet_base_url()
{
    return SL("https://www.orlune.example/datasheets");
}

const QVector<QPair<int, ProductDocsEntry>> &product_docs_registry()
{
    static const QVector<QPair<int, ProductDocsEntry>> registry = [] {
        QVector<QPair<int, ProductDocsEntry>> r;
        // Derives the slug from the order code, OR-24-DI giving or-24-di, and leaves both links
        // and the uid unset for the look-up to fill in on its copy.
        const auto add = [&r](int uid, const QString &key, const QString &code) {
            ProductDocsEntry e;
            e.key = key;
            e.order_code = code;
            e.slug = code.toLower();
            r.append({uid, e});
        };
        add(1, SL("DI24DO24"), SL("OR-2424-DIO"));
        add(2, SL("DI48"), SL("OR-48-DI"));
        add(3, SL("DI24"), SL("OR-24-DI"));
        add(4, SL("DO24"), SL("OR-24-DO"));
        add(5, SL("DIDO12"), SL("OR-1212-DIO"));
        add(6, SL("DIDO4"), SL("OR-44-DIO"));
        add(7, SL("DI8"), SL("OR-8-DI"));
        add(8, SL("DO8"), SL("OR-8-DO"));
        add(9, SL("AI4_20MA"), SL("OR-4AI-MA"));
        add(10, SL("AI4_10V"), SL("OR-4AI-V"));
        add(11, SL("AO2"), SL("OR-2AO"));
        {
            // Written out instead of using add because this entry has its own links, which
            // populate_product_urls then leaves alone.
            ProductDocsEntry e;
            e.key = SL("DLMS");
            e.order_code = SL("OR-DLMS-GW");
            e.slug = SL("or-dlms-gw");
            e.product_url = SL("https://www.orlune.example/gateways/meter-gateway");
            e.datasheet_url = SL("https://www.orlune.example/gateways/meter-gateway-datasheet.pdf");
            r.append({12, e});
        }
        add(13, SL("QOR_VEK1"), SL("QOR-VEK1"));
        add(14, SL("DI2"), SL("OR-2-DI"));
        add(15, SL("DO2"), SL("OR-2-DO"));
        add(16, SL("RO14"), SL("OR-14-RO"));
        add(18, SL("UIO444"), SL("OR-444-UIO"));
        add(19, SL("AI8_20MA"), SL("OR-8AI-MA"));
        add(20, SL("AI2_VI"), SL("OR-2AI-VI"));
        add(22, SL("LC1"), SL("OR-1-LC"));
        add(23, SL("AO4"), SL("OR-4AO"));
        add(24, SL("AI8_VI"), SL("OR-8AI-VI"));
        add(25, SL("AO1_300MA"), SL("OR-1AO-300"));
        add(26, SL("QOR_4AI_MA"), SL("QOR-4AI-MA"));
        add(27, SL("QOR_4AI_V"), SL("QOR-4AI-V"));
        add(29, SL("DIDO4_PNP"), SL("OR-44-DIO-PNP"));
        return r;
    }();
    return registry;
}

// Changes the entry in place and touches only empty links, so a second call changes nothing.
ProductDocsEntry &populate_product_urls(ProductDocsEntry &entry)
{
    const QString slug = entry.slug.trimmed();
    // A blank slug falls back to the bare base address. The two-argument arg() replaces both
    // markers in one pass, so a percent sign in the slug is not taken for a marker.
    if (entry.product_url.isEmpty())
        entry.product_url = slug.isEmpty() ? product_base_url() : SL("%1/%2").arg(product_base_url(), slug);
    if (entry.datasheet_url.isEmpty())
        entry.datasheet_url =
            slug.isEmpty() ? datasheet_base_url() : SL("%1/%2.pdf").arg(datasheet_base_url(), slug);
    return entry;
}

std::optional<ProductDocsEntry> get_product_docs_info(const QVariant &uid, const QString &key,
                                                      const QString &order_code)
{
    const auto &registry = product_docs_registry();
    // Returns by value: the deduced type drops the reference to the local copy. The uid comes from
    // the pair, since stored entries keep the default -1.
    const auto found = [](const QPair<int, ProductDocsEntry> &item) {
        ProductDocsEntry e = item.second;
        e.uid = item.first;
        return populate_product_urls(e);
    };
    // A uid that converts but is not registered, such as 17, falls through to the key and then the
    // order code.
    if (const auto n = try_coerce_int(uid)) {
        for (const auto &item : registry)
            if (item.first == *n)
                return found(item);
    }
    const QString wanted_key = key.trimmed().toUpper();
    if (!wanted_key.isEmpty()) {
        for (const auto &item : registry)
            if (item.second.key.trimmed().toUpper() == wanted_key)
                return found(item);
    }
    // Makes spelling variants equal: or_24-di and OR-24-DI both become OR24DI.
    const auto norm_code = [](const QString &code) {
        QString c = code.trimmed().toUpper();
        c.remove(QLatin1Char('-'));
        c.remove(QLatin1Char('_'));
        return c;
    };
    // Tested after normalising, so a code made of separators alone counts as empty and matches
    // nothing.
    const QString wanted_code = norm_code(order_code);
    if (!wanted_code.isEmpty()) {
        for (const auto &item : registry)
            if (norm_code(item.second.order_code) == wanted_code || norm_code(item.second.slug) == wanted_code)
                return found(item);
    }
    return std::nullopt;
}

} // namespace orlune

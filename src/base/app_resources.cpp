#include "base/app_resources.h"

#include "base/constants.h"
#include "core/scramble.h"
#include "base/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>

#include <spdlog/spdlog.h>

#include <stdexcept>

#include <algorithm>

// The resources live in the static library; registering them here pulls
// them into every program that asks for the icon. Outside any namespace,
// as the registration macro requires.
static void register_orlune_resources()
{
    Q_INIT_RESOURCE(orlune);
}

namespace orlune {

void init_app_resources()
{
    static const bool once = (register_orlune_resources(), true);
    Q_UNUSED(once);
}

QString get_resource_path(const QString &relative_path, const QString &bundle_dir)
{
    if (!bundle_dir.isEmpty())
        return QDir(bundle_dir).filePath(relative_path);
    const QString base = QCoreApplication::applicationDirPath();
    if (!base.isEmpty()) {
        const QString here = QDir(base).filePath(relative_path);
        if (QFileInfo::exists(here))
            return here;
        const QString parent = QDir(QFileInfo(base).absolutePath()).filePath(relative_path);
        if (QFileInfo::exists(parent))
            return parent;
    }
    return QDir(QDir::currentPath()).filePath(relative_path);
}

namespace {

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

QByteArray decode_base64_image(const QString &b64)
{
    QString text;
    text.reserve(b64.size());
    for (const QChar c : b64)
        if (!c.isSpace())
            text.append(c);

    if (text.startsWith(SL("data:"))) {
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        if (comma < 0)
            throw std::runtime_error(SL("data URL without a comma").toStdString());
        text = text.mid(comma + 1);
    }

    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    quint32 acc = 0;
    int in_group = 0;   // characters of the current group of four
    int pads = 0;       // pad characters seen for the current group
    bool done = false;
    for (const QChar qc : text) {
        if (qc.unicode() > 127)
            throw std::runtime_error(SL("non-ASCII character in base64 text").toStdString());
        const char c = static_cast<char>(qc.unicode());
        if (c == '=') {
            if (in_group >= 2) {
                ++pads;
                if (in_group + pads == 4) {
                    done = true;
                    break;
                }
            }
            continue;  // a stray pad before the group's second character is skipped
        }
        const int v = base64_value(c);
        if (v < 0)
            continue;
        if (pads > 0)
            throw std::runtime_error(SL("base64 data after an incomplete pad").toStdString());
        acc = (acc << 6) | static_cast<quint32>(v);
        if (++in_group == 4) {
            out.append(static_cast<char>((acc >> 16) & 0xFF));
            out.append(static_cast<char>((acc >> 8) & 0xFF));
            out.append(static_cast<char>(acc & 0xFF));
            acc = 0;
            in_group = 0;
        }
    }
    if (done) {
        if (in_group == 2) {
            out.append(static_cast<char>((acc >> 4) & 0xFF));
        } else {  // three characters
            out.append(static_cast<char>((acc >> 10) & 0xFF));
            out.append(static_cast<char>((acc >> 2) & 0xFF));
        }
    } else if (in_group == 1) {
        throw std::runtime_error(SL("base64 text ends with a single leftover character").toStdString());
    } else if (in_group > 1) {
        throw std::runtime_error(SL("base64 text lacks its padding").toStdString());
    }
    return out;
}

QPixmap create_logo_pixmap()
{
    return create_logo_pixmap(IMAGEBASE64());
}

QPixmap create_logo_pixmap(const QString &b64)
{
    const QByteArray data = decode_base64_image(b64);
    if (!data.startsWith(SB("\x89PNG\r\n\x1a\n")))
        throw std::runtime_error(SL("The embedded logo is not a PNG image").toStdString());
    QPixmap pixmap;
    if (!pixmap.loadFromData(data, SB("PNG").constData()))
        throw std::runtime_error(SL("The embedded logo image could not be loaded").toStdString());
    return pixmap;
}

QString app_icon_relative_path()
{
    return SL("resources/orlune.png");
}

QIcon create_app_icon()
{
    const QString path = get_resource_path(app_icon_relative_path());
    if (QFileInfo::exists(path))
        return QIcon(path);
    // An installed program has no resources folder beside it: the copy
    // built into the program stands in.
    init_app_resources();
    const QString embedded = embedded_app_icon_path();
    if (QFileInfo::exists(embedded))
        return QIcon(embedded);
    spdlog::warn(SL("Icon file not found: %1").arg(path).toStdString());
    return QIcon();
}

QString embedded_app_icon_path()
{
    return SL(":/orlune.png");
}

QWidget *create_logo_widget(QWidget *parent)
{
    return create_logo_widget(parent, IMAGEBASE64());
}

QWidget *create_logo_widget(QWidget *parent, int max_width, int max_height)
{
    return create_logo_widget(parent, IMAGEBASE64(), max_width, max_height);
}

QWidget *create_logo_widget(QWidget *parent, const QString &b64, int max_width, int max_height)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    try {
        const QPixmap logo = create_logo_pixmap(b64).scaled(std::max(1, max_width), std::max(1, max_height),
                                                            Qt::KeepAspectRatio, Qt::SmoothTransformation);
        label->setPixmap(logo);
    } catch (...) {
        label->setText(SL("Orlune"));
    }
    label->setStyleSheet(SL("QLabel { padding: 2px; }"));
    return label;
}

QFrame *makeinfoframe(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::NoFrame);
    // Scoped to the frame itself: the labels inside are QFrames too.
    frame->setObjectName(SL("infoFrame"));
    frame->setStyleSheet(SL("QFrame#infoFrame { background-color: %1; border: 1px solid %2; border-radius: 6px; }")
                             .arg(Theme().PANEL_COLOR, Theme().ACCENT_COLOR));
    return frame;
}

} // namespace orlune

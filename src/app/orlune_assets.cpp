#include "app/orlune_assets.h"

#include "core/scramble.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <stdexcept>

namespace orlune {

QString get_resource_path(const QString &relative_path)
{
    if (QFileInfo(relative_path).isAbsolute())
        return relative_path;
    const QString base = QCoreApplication::applicationDirPath();
    if (!base.isEmpty()) {
        const QString joined = QDir(base).filePath(relative_path);
        if (QFileInfo::exists(joined))
            return joined;
    }
    return relative_path;
}

QByteArray decode_base64_image(const QString &b64, bool *ok)
{
    if (ok)
        *ok = false;
    QString text;
    text.reserve(b64.size());
    for (const QChar c : b64)
        if (!c.isSpace())
            text += c;
    if (text.startsWith(SL("data:"))) {
        const int comma = text.indexOf(QLatin1Char(','));
        if (comma < 0)
            return {};
        text = text.mid(comma + 1);
    }
    QByteArray clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
            u == '=')
            clean.append(static_cast<char>(u));
    }
    // An incomplete final group is an error, as is padding in the middle.
    if (clean.size() % 4 != 0)
        return {};
    const auto result = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return {};
    if (ok)
        *ok = true;
    return *result;
}

QPixmap create_logo_pixmap()
{
    bool ok = false;
    const QByteArray bytes = decode_base64_image(IMAGEBASE64(), &ok);
    if (!ok)
        throw std::runtime_error(SL("The embedded logo is not valid base64.").toStdString());
    if (!bytes.startsWith(SB("\x89PNG\r\n\x1a\n")))
        throw std::runtime_error(SL("The embedded logo is not a PNG image.").toStdString());
    QPixmap pixmap;
    if (!pixmap.loadFromData(bytes, "PNG"))
        throw std::runtime_error(SL("The embedded logo could not be loaded.").toStdString());
    return pixmap;
}

QIcon create_app_icon()
{
    const QString path = get_resource_path(SL("orlune.png"));
    if (QFileInfo::exists(path))
        return QIcon(path);
    // Builds that compile the icon into the program's resources.
    const QString bundled = SL(":/orlune.png");
    if (QFileInfo::exists(bundled))
        return QIcon(bundled);
    return QIcon();
}

QLabel *create_logo_widget(QWidget *parent, int max_width, int max_height)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    try {
        const QPixmap logo = create_logo_pixmap();
        label->setPixmap(logo.scaled(max_width, max_height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } catch (const std::exception &) {
        label->setText(SL("Orlune"));
    }
    label->setStyleSheet(SL("QLabel { background: transparent; color: #1769aa; font-size: 20px; font-weight: bold; }"));
    return label;
}

} // namespace orlune

/*
 * Builds both hints once, in the constructor; after that only their geometry and visibility
 * change. The viewport's resize events lead through the event filter to position(), and the
 * vertical scroll bar's two signals lead to update_visibility(), which reads the bar afresh each
 * time and keeps no state of its own. The fade band is held at the bottom by the overlay's layout,
 * while the rail lies outside it and is placed by hand.
 */
#include "panels/common/scroll_hint_overlay.h"

#include "core/scramble.h"
#include "base/theme.h"

#include <QColor>
#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

ScrollHintOverlay::ScrollHintOverlay(QScrollArea *area, const QString &fade_color)
    : QWidget(area->viewport()), _area(area)
{
    // The overlay covers the whole viewport; without this it would take the clicks and wheel turns
    // meant for the content.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setStyleSheet(SL("background: transparent;"));
    auto *overlay_layout = new QVBoxLayout(this);
    overlay_layout->setContentsMargins(0, 0, 0, 0);
    overlay_layout->setSpacing(0);
    // The stretch takes the free height and so pushes the fade band to the bottom edge.
    overlay_layout->addStretch(1);

    _fade = new QFrame;
    _fade->setFixedHeight(FADE_HEIGHT);
    const QColor bg(fade_color.isEmpty() ? Theme().BG_COLOR : fade_color);
    // Both stops use the same colour and only the alpha rises, from 0 to 235, so the content dims
    // into the background.
    _fade->setStyleSheet(SL("QFrame { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                            "stop:0 rgba(%1, %2, %3, 0), stop:1 rgba(%4, %5, %6, 235)); border: none; }")
                             .arg(bg.red()).arg(bg.green()).arg(bg.blue())
                             .arg(bg.red()).arg(bg.green()).arg(bg.blue()));
    auto *fade_layout = new QVBoxLayout(_fade);
    fade_layout->setContentsMargins(12, 0, 12, 8);
    fade_layout->setSpacing(6);
    fade_layout->addStretch(1);

    _hint_bar = new QFrame;
    _hint_bar->setStyleSheet(SL("QFrame { background: rgba(37, 99, 201, 30); border-radius: 10px; border: none; }"));
    auto *bar_layout = new QHBoxLayout(_hint_bar);
    bar_layout->setContentsMargins(8, 3, 8, 3);
    bar_layout->setSpacing(4);
    _hint_label = new QLabel(SL("More below"));
    _hint_label->setStyleSheet(SL("QLabel { color: #2563c9; font-weight: bold; background: transparent; }"));
    _arrow = new QLabel(QString(QChar(0x2193)));
    _arrow->setStyleSheet(SL("QLabel { color: #2563c9; font-size: 16px; font-weight: bold; background: none; }"));
    bar_layout->addStretch(1);
    bar_layout->addWidget(_hint_label);
    bar_layout->addWidget(_arrow);
    bar_layout->addStretch(1);
    fade_layout->addWidget(_hint_bar, 0, Qt::AlignHCenter | Qt::AlignBottom);
    overlay_layout->addWidget(_fade);

    // A child of the overlay but in no layout: its place comes from position() alone.
    _rail = new QFrame(this);
    _rail->setFixedWidth(RAIL_WIDTH);
    _rail->setStyleSheet(SL("QFrame { background: rgba(37, 99, 201, 25); border: 1px solid rgba(37, 99, 201, 60); "
                            "border-radius: 7px; } QLabel { border: none; background: transparent; }"));
    auto *rail_layout = new QVBoxLayout(_rail);
    rail_layout->setContentsMargins(2, 4, 2, 4);
    rail_layout->setSpacing(3);
    const QString arrow_style = SL("QLabel { color: #2563c9; font-size: 11px; font-weight: bold; }");
    auto *rail_top = new QLabel(QString(QChar(0x2191)));
    auto *rail_mid = new QLabel(SL("\u22ee"));
    auto *rail_bot = new QLabel(QString(QChar(0x2193)));
    for (QLabel *l : {rail_top, rail_mid, rail_bot}) {
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(arrow_style);
    }
    // Replaces the style the loop has just set, so the middle mark is grey between the blue
    // arrows.
    rail_mid->setStyleSheet(SL("QLabel { color: #6b7785; font-size: 11px; font-weight: bold; }"));
    rail_layout->addWidget(rail_top);
    rail_layout->addStretch(1);
    rail_layout->addWidget(rail_mid);
    rail_layout->addStretch(1);
    rail_layout->addWidget(rail_bot);

    // The arrow is no window of its own, so its opacity is animated through an effect, which
    // belongs to the label.
    auto *effect = new QGraphicsOpacityEffect(_arrow);
    _arrow->setGraphicsEffect(effect);
    _pulse = new QPropertyAnimation(effect, SB("opacity"), this);
    _pulse->setDuration(900);
    _pulse->setStartValue(0.35);
    _pulse->setEndValue(1.0);
    _pulse->setEasingCurve(QEasingCurve::InOutQuad);
    // -1 repeats without end; each round starts again at 0.35.
    _pulse->setLoopCount(-1);
    _pulse->start();

    hide();
    area->viewport()->installEventFilter(this);
    QScrollBar *sb = area->verticalScrollBar();
    // The range changes when the content or the viewport changes size, the value when the view
    // scrolls; either can change what shows.
    connect(sb, &QScrollBar::rangeChanged, this, [this](int, int) { update_visibility(); });
    connect(sb, &QScrollBar::valueChanged, this, [this](int) { update_visibility(); });
    // With `this` as context, the call is dropped if the overlay is destroyed first.
    QTimer::singleShot(0, this, [this] { position(); });
    QTimer::singleShot(0, this, [this] { update_visibility(); });
}

void ScrollHintOverlay::position()
{
    QWidget *viewport = _area->viewport();
    setGeometry(viewport->rect());
    // A content widget put into the viewport after the overlay would otherwise lie above it.
    raise();
    const int rail_w = _rail->width();
    // A viewport 400 wide puts the rail at 400 - 16 - 6 = 378; a very narrow one keeps it at 0.
    const int x = std::max(0, viewport->width() - rail_w - RAIL_RIGHT_GAP);
    // A viewport 300 high gives a rail of 280; one 75 high would give 55, so the minimum of 60
    // holds.
    _rail->setGeometry(x, RAIL_TOP, rail_w, std::max(RAIL_MIN_HEIGHT, viewport->height() - 2 * RAIL_TOP));
    _rail->raise();
}

void ScrollHintOverlay::update_visibility()
{
    const QScrollBar *sb = _area->verticalScrollBar();
    const bool has_scroll = sb->maximum() > 0;
    // With a maximum of 200 the band shows at 150 and goes at 200, while the rail stays.
    const bool show_fade = has_scroll && sb->value() < sb->maximum();
    setVisible(has_scroll);
    _fade->setVisible(show_fade);
    _rail->setVisible(has_scroll);
}

bool ScrollHintOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport already has its new size when this event arrives, and the event is passed on,
    // so the viewport still handles it.
    if (watched == _area->viewport() && event->type() == QEvent::Resize)
        position();
    return QWidget::eventFilter(watched, event);
}

} // namespace orlune

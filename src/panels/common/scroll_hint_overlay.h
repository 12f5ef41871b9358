#pragma once
// A hint laid over a scroll area's viewport while its content can scroll: a
// fade band along the bottom edge with a short text and a pulsing down
// arrow (hidden once the view is at the bottom), and a narrow rail with
// arrows near the right edge. It takes no mouse input, follows every resize
// of the viewport and every change of the vertical scroll bar.
//
// GUI thread only. The overlay is a child of the viewport and goes with it.

#include <QWidget>

class QFrame;
class QLabel;
class QPropertyAnimation;
class QScrollArea;

namespace orlune {

class ScrollHintOverlay : public QWidget {
    Q_OBJECT
public:
    // Builds the overlay over `area`'s viewport, hidden; the first placement
    // and visibility follow from the event loop (zero-delay single shots),
    // once the caller has filled the area.
    // The fade band runs into `fade_color` (empty: the theme's background),
    // the colour of the content it lies over.
    explicit ScrollHintOverlay(QScrollArea *area, const QString &fade_color = QString());

    // Fit overlay and rail to the viewport.
    void position();
    // Show overlay and rail while the content can scroll; the fade band
    // only while the view is not at the bottom.
    void update_visibility();

    QFrame *fade() const { return _fade; }
    QFrame *rail() const { return _rail; }
    QLabel *arrow() const { return _arrow; }
    QPropertyAnimation *pulse() const { return _pulse; }

    static constexpr int FADE_HEIGHT = 56;
    static constexpr int RAIL_WIDTH = 16;
    static constexpr int RAIL_RIGHT_GAP = 6;
    static constexpr int RAIL_TOP = 10;
    static constexpr int RAIL_MIN_HEIGHT = 60;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *_area;
    QFrame *_fade = nullptr;
    QFrame *_hint_bar = nullptr;
    QLabel *_hint_label = nullptr;
    QLabel *_arrow = nullptr;
    QFrame *_rail = nullptr;
    QPropertyAnimation *_pulse = nullptr;
};

} // namespace orlune

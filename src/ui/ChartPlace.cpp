/*
 * Computes where the chart window goes so that it covers as little of the main window as the
 * screen allows. PlaceBeside is pure geometry on rectangles, and PlaceBesideMain gathers its input
 * from the live windows and applies the answer. Sizes are kept without the frame and positions
 * with it, so the margins are added whenever the two meet.
 */
#include "ui/ChartPlace.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

const QSize kDefaultSize(640, 480);
constexpr int kMinWidth = 420;
constexpr int kGap = 8;

QMargins FrameMargins(const QWidget* w)
{
    const QRect frame = w->frameGeometry();
    const QRect inner = w->geometry();
    return { inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom() };
}

} // namespace

ChartPlace PlaceBeside(const QRect& main, const QMargins& frame, const QRect& avail, QSize wanted,
    const std::optional<QRect>& saved, int minWidth)
{
    const int sides = frame.left() + frame.right();
    ChartPlace place;
    place.Inner = wanted.boundedTo(
        QSize(avail.width() - sides, avail.height() - frame.top() - frame.bottom()));
    // Computed anew at each call, because Inner may be changed further down.
    const auto outer = [&] { return place.Inner.grownBy(frame); };
    const bool keep = saved && avail.contains(QRect(saved->topLeft(), outer()));
    const auto kept = [&] {
        place.How = ChartPlacement::Saved;
        place.FrameTopLeft = saved->topLeft();
        return place;
    };
    if (keep && !QRect(saved->topLeft(), outer()).intersects(main))
        return kept();
    // The width free on each side after the gap. With the screen ending at 1919 and the main
    // window's right edge at 999, the right side has 1919 − 999 − 8 = 912 pixels, from 1008 on.
    const int rightRoom = avail.right() - main.right() - kGap;
    const int leftRoom = main.left() - kGap - avail.left();
    // Level with the main window's top, moved up if the chart would pass the screen's bottom, but
    // not above the screen's top.
    const int top
        = std::max(avail.top(), std::min(main.top(), avail.bottom() + 1 - outer().height()));
    if (rightRoom < outer().width() && leftRoom < outer().width()) {
        // Narrower, on the side with more room, rather than over the main window.
        const int width = std::max(rightRoom, leftRoom) - sides;
        // Where no spot is clear of the main window, the operator's own spot wins.
        if (width < minWidth && keep)
            return kept();
        if (width < minWidth) {
            // At the edge, over the main window by as little as the narrowest chart needs.
            place.Inner.setWidth(std::min(minWidth, avail.width() - sides));
            place.How = ChartPlacement::Edge;
            place.FrameTopLeft
                = { rightRoom >= leftRoom ? avail.right() + 1 - outer().width() : avail.left(),
                      top };
            return place;
        }
        // The outer width now equals the larger room, so the test below picks that side, the right
        // one on a tie.
        place.Inner.setWidth(width);
    }
    if (rightRoom >= outer().width()) {
        place.How = ChartPlacement::Right;
        place.FrameTopLeft = { main.right() + 1 + kGap, top };
    } else {
        place.How = ChartPlacement::Left;
        place.FrameTopLeft = { main.left() - kGap - outer().width(), top };
    }
    return place;
}

void PlaceBesideMain(QWidget& window, const QWidget* mainWindow, const std::optional<QRect>& saved)
{
    const QSize wanted = saved ? saved->size() : kDefaultSize;
    if (!mainWindow) {
        window.resize(wanted);
        return;
    }
    const QScreen* screen = mainWindow->screen();
    const QRect main = mainWindow->frameGeometry();
    const QRect avail = screen ? screen->availableGeometry() : main;
    // The main window's margins stand for the chart's own, since a window not yet shown has no
    // frame to measure.
    const ChartPlace place = PlaceBeside(main, FrameMargins(mainWindow), avail, wanted, saved,
        std::max(kMinWidth, window.minimumSizeHint().width()));
    window.resize(place.Inner);
    if (place.How != ChartPlacement::WindowManager)
        window.move(place.FrameTopLeft);
}

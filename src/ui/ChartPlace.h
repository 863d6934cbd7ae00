#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

enum class ChartPlacement { Kept, Saved, Right, Left, Edge, WindowManager };

// Where the chart window goes: its frame's top left (unless the window manager decides) and
// its inner size. The spot it was left at (saved: frame top left, inner size) when its frame
// lies on the available screen and clear of the main window's frame; else to the right of
// the main window, else to its left, narrower down to minWidth if need be; else minWidth wide at
// the screen's edge on the side with more room, over as little of the main window as can be
// (Edge), unless it was left on the screen over the main window, where it goes again. The window
// manager decides only where there is no main window. frame: the margins the
// window manager adds around the inside.
struct ChartPlace
{
    ChartPlacement How = ChartPlacement::WindowManager;
    QPoint FrameTopLeft;
    QSize Inner;
};
ChartPlace PlaceBeside(const QRect& mainFrame, const QMargins& frame, const QRect& available,
    QSize wanted, const std::optional<QRect>& saved, int minWidth);

// Sizes window and moves it beside mainWindow on its screen by PlaceBeside, at the size it
// was saved with (saved: frame top left, inner size) or its default; without a main window
// it is only sized, and the window manager places it.
void PlaceBesideMain(QWidget& window, const QWidget* mainWindow, const std::optional<QRect>& saved);

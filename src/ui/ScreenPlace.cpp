#include "ui/ScreenPlace.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace orvanta::ui {

namespace {

// The strip a user grabs to move the window: its top edge, as high as a title bar.
QRect topStrip(const QRect& frame) {
    return QRect(frame.left(), frame.top(), frame.width(), std::min(frame.height(), 24));
}

// Distance between two rectangles (0 when they touch or overlap), in Manhattan terms.
long long gap(const QRect& a, const QRect& b) {
    const long long dx = std::max({0LL, static_cast<long long>(b.left()) - a.right(),
                                   static_cast<long long>(a.left()) - b.right()});
    const long long dy = std::max({0LL, static_cast<long long>(b.top()) - a.bottom(),
                                   static_cast<long long>(a.top()) - b.bottom()});
    return dx + dy;
}

} // namespace

QPoint OntoScreen(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return frame.topLeft();
    const QRect strip = topStrip(frame);
    for (const QRect& screen : screens) {
        const QRect seen = strip.intersected(screen);
        if (!seen.isEmpty() && seen.top() == strip.top() &&
            seen.width() >= std::min(kVisibleGrip, frame.width()))
            return frame.topLeft();
    }
    const QRect* nearest = &screens.front();
    long long best = LLONG_MAX;
    for (const QRect& screen : screens) {
        const long long d = gap(frame, screen);
        if (d < best) {
            best = d;
            nearest = &screen;
        }
    }
    // As far inside as it fits; a window larger than the screen keeps its top-left corner on it.
    const int left =
        std::max(nearest->left(), std::min(frame.left(), nearest->right() + 1 - frame.width()));
    const int top =
        std::max(nearest->top(), std::min(frame.top(), nearest->bottom() + 1 - frame.height()));
    return QPoint(left, top);
}

std::vector<std::optional<QPoint>> BesidePlaces(const QRect& main, const std::vector<QSize>& sizes,
                                                const QRect& screen) {
    constexpr int kGap = 4;
    std::vector<QRect> taken = {main};
    std::vector<std::optional<QPoint>> places;
    for (const QSize& size : sizes) {
        std::optional<QPoint> found;
        // Right of, below, left of, then above each window already standing, the main one first.
        for (std::size_t i = 0; i < taken.size() && !found; ++i) {
            const QRect& r = taken[i];
            const QPoint candidates[] = {
                {r.right() + 1 + kGap, r.top()},
                {r.left(), r.bottom() + 1 + kGap},
                {r.left() - kGap - size.width(), r.top()},
                {r.left(), r.top() - kGap - size.height()},
            };
            for (const QPoint& at : candidates) {
                const QRect wanted(at, size);
                if (!screen.contains(wanted))
                    continue;
                const bool free = std::none_of(taken.begin(), taken.end(), [&](const QRect& t) {
                    return t.intersects(wanted);
                });
                if (free) {
                    found = at;
                    break;
                }
            }
        }
        if (found)
            taken.emplace_back(*found, size);
        places.push_back(found);
    }
    return places;
}

} // namespace orvanta::ui

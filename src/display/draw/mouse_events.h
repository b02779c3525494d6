#pragma once
// Clickable areas of a picture: whatever draws registers the rectangles it wants to answer
// pointer events on, and a click goes to the area drawn last under the pointer (a mark's
// label over the body of a chart wins over the body). The list is rebuilt on every paint, so
// the areas always match what is on the screen.

#include <boost/any.hpp>
#include <functional>
#include <memory>
#include <vector>

namespace lib {

// Left, top, right, bottom; a point on an edge is outside.
struct AreaRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return left < x && x < right && top < y && y < bottom; }
};

class AreaBase {
public:
    virtual ~AreaBase() = default;
    boost::any data;
    int tag = 0;
};

class RectArea : public AreaBase {
public:
    // (the area's data, the pointer relative to the area's left top corner)
    using Handler = std::function<void(const boost::any& data, int x, int y)>;
    Handler on_click, on_double_click;
    // Pressing, releasing and moving: kept for areas that drag; the board does not use them.
    Handler on_down, on_up, on_move;
    AreaRect rect;
};

class MouseEvents {
public:
    void clear() { areas_.clear(); }
    void add(std::shared_ptr<RectArea> area) { areas_.push_back(std::move(area)); }
    std::size_t size() const { return areas_.size(); }
    const std::vector<std::shared_ptr<RectArea>>& areas() const { return areas_; }

    // The topmost area under (x, y) handles the event when it has a handler for it. True when
    // a handler ran.
    bool click(int x, int y) { return dispatch(x, y, &RectArea::on_click); }
    bool double_click(int x, int y) { return dispatch(x, y, &RectArea::on_double_click); }

private:
    bool dispatch(int x, int y, RectArea::Handler RectArea::*which) {
        for (auto it = areas_.rbegin(); it != areas_.rend(); ++it) {
            if (!(*it)->rect.contains(x, y)) continue;
            // A handler may repaint, which rebuilds the list: keep the area alive meanwhile.
            const std::shared_ptr<RectArea> area = *it;
            const RectArea::Handler& h = (*area).*which;
            if (!h) return false;
            h(area->data, x - area->rect.left, y - area->rect.top);
            return true;
        }
        return false;
    }

    std::vector<std::shared_ptr<RectArea>> areas_;
};

}  // namespace lib

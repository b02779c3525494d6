#pragma once

#include <algorithm>

namespace lib {

// The pause after the n-th failure in a row (n >= 1): `first`, doubled for each failure
// before it, never longer than `longest`. A dead device or peer is then tried a few times a
// minute rather than at every turn.
template <class T>
T backoff_pause(int failures, T first, T longest) {
    T pause = first;
    for (int i = 1; i < failures && pause < longest; ++i) pause = pause * 2;
    return std::min(pause, longest);
}

}  // namespace lib

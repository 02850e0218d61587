#pragma once

#include <QRadioButton>
#include <array>
#include <cstddef>

namespace tarnwick::test {

// The index of the one member of a radio array that is on; -1 when none,
// -2 when two are (which the array must never allow).
template <std::size_t N>
int memberOn(const std::array<QRadioButton *, N> &array)
{
    int on = -1;
    for (std::size_t i = 0; i < N; ++i)
        if (array[i]->isChecked()) {
            if (on >= 0)
                return -2;
            on = int(i);
        }
    return on;
}

}

#pragma once

#include <QObject>
#include <QRadioButton>
#include <array>
#include <cstddef>

namespace tarnwick {

// A radio array runs its handler on every click of a member, also on the
// member that is already on: re-choosing the current member must still act
// (rewrite the dates, replace an odd stored mode). A toggle signal would stay
// silent then, and would also fire for the member that goes off.
template <std::size_t N, class Handler>
void connectRadioArray(const std::array<QRadioButton *, N> &array, QObject *context, Handler handler)
{
    for (std::size_t i = 0; i < N; ++i)
        QObject::connect(array[i], &QRadioButton::clicked, context, [handler, i] { handler(int(i)); });
}

// Turns one member on from code (its array-mates go off) and runs the
// handler once, as a click on it would.
template <std::size_t N, class Handler>
void applyRadioMember(const std::array<QRadioButton *, N> &array, int index, Handler handler)
{
    if (index < 0 || std::size_t(index) >= N || !array[std::size_t(index)])
        return;
    array[std::size_t(index)]->setChecked(true);
    handler(index);
}

}

#pragma once

class QWidget;

namespace tarnwick {

// Makes the whole window translucent: 0 invisible, 1 opaque. Applied on every
// call, also when the value is unchanged.
void setWindowAlpha(QWidget *window, float alpha);

}

#pragma once

#include <QString>

class QPixmap;

namespace tarnwick {

// Picture accessors: each loads its file from the resources folder on first
// use and hands out the same picture for the rest of the run. A failed load
// gives nullptr and is tried again at the next call. Masked pictures draw
// their mask file (black opaque, white clear) into the picture once, when
// the picture is loaded.
const QPixmap *prefs();
const QPixmap *prefs_mask();
const QPixmap *Bevel1();
const QPixmap *Bevel2();
const QPixmap *Bevel3();
const QPixmap *Bevel4();
const QPixmap *Warning();
const QPixmap *Warning_mask();
const QPixmap *Nope();
const QPixmap *Nope_mask();
const QPixmap *ToolConnect();
const QPixmap *ToolConnect_mask();
const QPixmap *ToolSearch();
const QPixmap *ToolSearch_mask();
const QPixmap *Connect_128();
const QPixmap *Connect_128_mask();

namespace pictures {
// Located anew at every load: TARNWICK_RESOURCES when set, else the
// "Resources" folder beside the executable's folder when present, else the
// pictures built into the program.
QString resourcesFolder();
}

}

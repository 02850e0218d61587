#include "core/startup.h"

#include <QApplication>

namespace tarnwick {

int runApplication(int argc, char **argv)
{
    QApplication application(argc, argv);
    return 0;
}

}

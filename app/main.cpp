/*
 * Returns whatever the start-up routine makes of the command-line arguments.
 */
#include "core/startup.h"

int main(int argc, char **argv)
{
    return tarnwick::runApplication(argc, argv);
}

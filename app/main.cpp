#include "app/modes.h"

int main(int argc, char* argv[])
{
    return kivo::RunModes(argc, argv);
}

// quovan2: the game. It runs in its own folder and reads no command line.
#include "app/ApplicationMain.h"

int main()
{
    return runProgram(CApplicationOptions());
}

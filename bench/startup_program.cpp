// The program's own entry, watched for its first shown window.

#include "Main.h"
#include "Program.h"
#include "StartupProbe.h"

int main(int argc, char *argv[])
{
    TFirstPaintProbe::MainBegins();
    return RunProgram(argc, argv, [](TMainForm *form) { new TFirstPaintProbe(form); });
}

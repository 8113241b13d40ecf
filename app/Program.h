#pragma once

#include <functional>

class TMainForm;

// The program entry's work: the application object, the help file, the main
// window and the message loop. created runs once the window exists, before
// the loop starts (the start-up benchmark watches the first paint there).
int RunProgram(int &argc, char **argv, const std::function<void(TMainForm *)> &created = {});

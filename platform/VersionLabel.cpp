#include "VersionLabel.h"
